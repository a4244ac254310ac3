// The per-job variables of the state record, reset at the start of a job or
// a movement test.
#ifndef ZANTRO_CORE_JOB_VARIABLES_H
#define ZANTRO_CORE_JOB_VARIABLES_H

// Resets the per-job state (queues, flags, the last job's label, the bin
// layout), raises g_dwJobSerial and reads "Record-Print" and "Minimize
// PrintDlg" from the settings file.
void InitVariables();

#endif
