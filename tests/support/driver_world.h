// The driver's world for Windows suites that run inside the simulated
// workstation (testbed/workstation run): the driver's code linked in, the
// robot on COM1, recorders A to D as the simulator wires them, the disc
// printer and the laminator as it reports them, and the operator watching
// this process's windows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "operator.h"
#include "robot/robo_status.h"
#include "sim_control.h"

namespace harness
{

// Set up once per test program (a gtest Environment does it): library load,
// the unit table, the port, the operator; printer and laminator selected when
// the simulator has them.
void SetUpDriver();
void TearDownDriver();

op::Operator& Operator();

// Folder "pictures\" beside the test program; Picture writes NAME.png (or
// .bmp when the operator cannot write PNG) of a window there.
void Picture(HWND hWnd, const std::string& strName);

// Waits: the operator's (every 20 ms until it holds or the time is up).
using op::WaitUntil;

// A window field of the driver state, read under the lock.
HWND DialogField(HWND* phDlg);

// A control of a window as the screen shows it now.
op::Control ReadControl(HWND hDlg, int nId);
// Waits up to 3 s for a control to show this text.
bool ControlTextIs(HWND hDlg, int nId, const std::string& strText);

// Text of the test program's string table (the driver's, linked in).
std::string LoadText(UINT uId);

// Robot error dialogs the operator has seen, and those still open.
std::vector<op::Record> ErrorDialogs();
int OpenErrorDialogs();
// Closes the robot error dialog if it is up and waits until it is gone.
void CloseErrorDialog();

// The simulator: idle robot without error or pause, faults cleared, and the
// world back to its start ("reset").
void ResetRobot(sim_control::Connection& sim);
void ResetWorld(sim_control::Connection& sim);

// The driver's settings file (g_Driver.g_szIniFile) pointed at a scratch
// file of that name, emptied first; put back, and the file removed, at the
// end of its scope.
class ScratchSettingsFile
{
  public:
    explicit ScratchSettingsFile(const std::string& strName);
    ~ScratchSettingsFile();
    ScratchSettingsFile(const ScratchSettingsFile&) = delete;
    ScratchSettingsFile& operator=(const ScratchSettingsFile&) = delete;
    const std::string& Path() const { return m_strPath; }

  private:
    std::string m_strSaved;
    std::string m_strPath;
};

// The driver's job state as at the start of a job (InitVariables: it logs a
// line and reads the settings file), the Printing dialog not minimised,
// position unknown, input bin 0, every tray closed and no unit in a job.
void ResetJobState();

// Places and histories in the simulator's world.
std::string Where(sim_control::Connection& sim, const std::string& strDisc);
std::vector<std::string> DiscsAt(sim_control::Connection& sim, const std::string& strPlace);
// The same from the lines of the simulator's "world", read before.
std::vector<std::string> DiscsIn(const std::vector<std::string>& worldLines, const std::string& strPlace);
std::vector<std::string> History(sim_control::Connection& sim, const std::string& strDisc);
// "open", "closed" ... : the tray of the recorder at position cPos (A to D).
std::string TrayInWorld(sim_control::Connection& sim, char cPos);

} // namespace harness
