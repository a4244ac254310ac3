// Resource numbers of Zantro.dll shared by the resource script and the code:
// dialog templates and their control numbers.
#ifndef ZANTRO_RESOURCES_RESOURCE_H
#define ZANTRO_RESOURCES_RESOURCE_H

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
