// Resource numbers of Zantro.dll shared by the resource script and the code:
// dialog templates and the control numbers of the job dialogs.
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

#endif
