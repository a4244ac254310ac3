// Resource numbers of Zantro.dll shared by the resource script and the code:
// the string table's texts, dialog templates and their control numbers. Each
// number has one name here; the code names no resource number of its own.
#ifndef ZANTRO_RESOURCES_RESOURCE_H
#define ZANTRO_RESOURCES_RESOURCE_H

// String table. Texts of the configuration dialogs and the drive assignment.
#define IDS_ROW_FORMAT 101
#define IDS_NO_RECORDERS 102
#define IDS_NO_DRIVE_SELECTED 103
#define IDS_TOO_MANY_RECORDERS 110
#define IDS_MORE_THAN_INSTALLED 111
#define IDS_ONE_DRIVE_MORE 113
#define IDS_WRONG_DRIVE_COUNT 114
#define IDS_UNIT_SHOULD_HAVE 115
#define IDS_RECORDER_DRIVES 116

// Robot error dialog texts.
#define IDS_INPUT_EMPTY 105
#define IDS_PRINTER_ERROR 106
// The box of a label not handed over: text 106, then this (the driver's own
// texts are numbered from 201, past the table's 101 to 164).
#define IDS_NOT_HANDED_OVER 201
#define IDS_SYSTEM_ERROR 107
#define IDS_NOT_PICKED 108
#define IDS_PAUSED 109
#define IDS_PRINTER_TRAY_NOT_CLOSING 117
#define IDS_PRINTER_TRAY_NOT_OPENING 119
#define IDS_WAITING_FOR_PRINTING 140 // opens minimised when "Minimize PrintDlg" is set
#define IDS_MOVEMENT_ERROR 143

// The caption of every box.
#define IDS_CAPTION 118

#define IDS_PRINTER_NOT_RESPONDING 120

// What the robot answered to "Check Communications" (also the job begin's
// busy, waiting and paused texts, and the repeated invalid command's).
#define IDS_COMMS_IDLE 121
#define IDS_COMMS_BIN_EMPTY 122
#define IDS_COMMS_PRINTER_ERROR 123
#define IDS_COMMS_INVALID_COMMAND 124
#define IDS_COMMS_SYSTEM_ERROR 125
#define IDS_COMMS_NOT_PICKED 126
#define IDS_COMMS_BUSY 127
#define IDS_COMMS_WAITING_PRINTER 128
#define IDS_COMMS_PAUSED 129
#define IDS_NO_RESPONSE 130

#define IDS_PRINTER_NOT_SAVED 133
#define IDS_PORT_PROBLEM 134
#define IDS_ERRORS_PENDING 135
#define IDS_COMM_ERROR 136
#define IDS_PRINTER_ENUM_ERROR 138
#define IDS_PRINTER_ON_FILE 139

// Boxes of a job.
#define IDS_DISC_ALREADY_IN_PICKER 141
#define IDS_DISC_LOST 142
#define IDS_START_FROM_FIRST_BIN 144
#define IDS_LOAD_REMINDER 145
#define IDS_FOUR_BINS_QUESTION 163

// Initialisation, the label designer and print files.
#define IDS_NO_DRIVES_CONFIGURED 147
#define IDS_NO_LABEL_DESIGNER 148
#define IDS_STD_WITHOUT_DESIGNER 149
#define IDS_SAVE_AND_EXIT_DESIGNER 150
#define IDS_NO_PRINTER_INFO 151 // the level-2 information cannot be read
#define IDS_PRN_INVALID 161
#define IDS_NO_PRINT_FILE 162

// Laminator errors (the robot error dialog).
#define IDS_LAM_TRAY_MOVE 153
#define IDS_LAM_DISK_OUT 154
#define IDS_LAM_ROLLER_LIFTER 155
#define IDS_LAM_RIBBON_OUT 156
#define IDS_LAM_RIBBON_MOVE 157
#define IDS_LAM_DISK_JAM 158
#define IDS_LAM_HEATER_CTRL 159
#define IDS_LAM_RIBBON_ID 160
#define IDS_LAM_COVER_OPEN 164

// Job progress and robot error dialogs.
#define IDD_ROBOT_ERROR 117
#define IDD_PRINTING 124
#define IDD_LAMINATING 125

// Robot error dialog (117).
#define IDC_ERROR_TEXT 1081
#define IDC_ERROR_ABORT 1178

// Printing dialog (124).
#define IDC_PRINTING_TEXT 1185
#define IDC_INK_COLOR_LABEL 1186
#define IDC_INK_BLACK_LABEL 1187
#define IDC_INK_COLOR_PERCENT 1188
#define IDC_INK_BLACK_PERCENT 1189
#define IDC_INK_COLOR_VALUE 1190
#define IDC_INK_BLACK_VALUE 1191
#define IDC_INK_LOW_LABEL 1192
#define IDC_INK_LOW_VALUE 1193

// Laminating dialog (125).
#define IDC_LAMINATIONS_VALUE 1203
#define IDC_LAMINATING_TEXT 1204

// Configuration dialogs.
#define IDD_CHOOSE_DRIVES 101
#define IDD_MOVEMENTS 118
#define IDD_OPTIONS 119
#define IDD_MOVE_TEST 120
#define IDD_DRIVE_LOCATION 121
#define IDD_SELECT_PRINTER 122

// Drive assignment dialogs (101, 121): eight rows r = 0..7, control id + r.
#define DRIVE_ROWS 8
#define IDC_DRIVES_OK 1001
#define IDC_DRIVES_CANCEL 1002
#define IDC_ROW_TRAY 1108       // "Open/Close"
#define IDC_ROW_LEFT 1119       // 101: LEFT
#define IDC_ROW_RIGHT 1127      // 101: RIGHT
#define IDC_HEADING_LEFT 1135   // 101: column heading "LEFT"
#define IDC_ROW_TEXT 1137       // row text
#define IDC_ROW_RIGHT_TOP 1145  // 121
#define IDC_ROW_RIGHT_BOTTOM 1153
#define IDC_ROW_LEFT_TOP 1162
#define IDC_ROW_LEFT_BOTTOM 1170

// "Duplicator Options/Services" (119).
#define IDC_CHECK_COMMS 1078
#define IDC_PORT_BOX 1080
#define IDC_RECORD_PRINT 1105
#define IDC_ABOUT 1179
#define IDC_MINIMIZE_PRINTDLG 1198
#define IDC_USE_LAMINATOR 1200
#define IDC_PRINTER_BOX 1201
#define IDC_CALIBRATE_LAMINATOR 1202
#define IDC_RESELECT_DRIVES 1205

// "Select a Printer..." (122).
#define IDC_SELECT_PRINTER_BOX 1081
#define IDC_SELECT_LAMINATOR 1197

// "Duplicator Movements" (118).
#define IDC_MOVE_PRINTER 1092
#define IDC_MOVE_RECORDER 1093
#define IDC_START_TEST 1094
#define IDC_DISCS 1095
#define IDC_DISCS_SPIN 1096
#define IDC_RESET_ROBOTICS 1104
#define IDC_DISCS_LABEL 1107
#define IDC_MOVE_LAMINATOR 1195

// "Multiple Disc Move Test" (120).
#define IDC_DISCS_TOTAL 1101
#define IDC_DISCS_REMAINING 1102

#endif
