// winspool.drv of the simulated workstation.
//
// The printers it lists are the devices of the simulated autoloader (the disc
// printer and the laminator, asked for with "info" at every enumeration and
// open) plus an office printer and a "FILE:" printer. Printer data "QUORVAN"
// is answered by the simulated device at the moment it is read; RAW documents
// go to the simulator when they end; job counts and job deletion are the
// simulator's queues. Everything else that Wine's own DLLs import from the
// spooler is exported too and fails honestly where a simulation has no
// meaning.
//
// Exports are mapped by spooler.def from the Sp* names below to the spooler's
// names, so that this file can use the platform's declarations of the records.

#include <windows.h>

#include "sim_control.h"

#include <winspool.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

enum class Queue { Printer, Laminator, Office, File, Printer2, Server };

const char* QueueWord(Queue q) {
    switch (q) {
        case Queue::Printer: return "printer";
        case Queue::Laminator: return "laminator";
        case Queue::Office: return "office";
        case Queue::File: return "file";
        case Queue::Printer2: return "printer2";
        default: return "";
    }
}

struct SimPrinter {
    std::string strName, strPort, strDriver, strComment, strLocation;
    Queue queue = Queue::Office;
    bool fDefault = false;
};

const char kOfficeName[] = "Office Laser";
const char kFileName[] = "Print to File";
const char kValueName[] = "QUORVAN";
const DWORD kPrivateSize = 256;     // the drivers' private area after the public device mode
const DWORD kPrivateKindOffset = 140;

// Kind of the second cartridge that the disc printer's driver settings hold
// (a u32 in the private area of the default device mode). Chosen per
// configuration by the launcher.
DWORD DriverInkKind() {
    DWORD dw = 0, cb = sizeof dw;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Testbed\\Workstation", "InkKind", RRF_RT_REG_DWORD,
                     nullptr, &dw, &cb) != ERROR_SUCCESS)
        dw = 0;
    return dw;
}

// The printers as the spooler lists them, in enumeration order.
std::vector<SimPrinter> ListPrinters() {
    std::vector<SimPrinter> list;
    sim_control::Reply info = sim_control::Request("info", true);
    SimPrinter office;
    office.strName = kOfficeName;
    office.strPort = "USB001";
    office.strDriver = "Office Laser PCL";
    office.strComment = "Office printer";
    office.queue = Queue::Office;
    office.fDefault = true;
    list.push_back(office);
    if (info.fOk) {
        std::string strDisc = sim_control::InfoValue(info, "printer");
        if (!strDisc.empty() && strDisc.size() < 200) {
            SimPrinter p;
            p.strName = strDisc;
            p.strPort = sim_control::InfoValue(info, "printer-port");
            if (p.strPort.empty() || p.strPort.size() > 60) p.strPort = "LPT1:";
            p.strDriver = strDisc;
            p.strComment = "Disc printer";
            p.queue = Queue::Printer;
            list.push_back(p);
        }
        std::string strSecond = sim_control::InfoValue(info, "second-printer");
        if (!strSecond.empty() && strSecond.size() < 200 && strSecond != strDisc) {
            SimPrinter p;
            p.strName = strSecond;
            p.strPort = "LPT3:";
            p.strDriver = strSecond;
            p.strComment = "Disc printer";
            p.queue = Queue::Printer2;
            list.push_back(p);
        }
        if (sim_control::InfoValue(info, "laminator") == "1") {
            SimPrinter p;
            p.strName = sim_control::InfoValue(info, "laminator-name");
            if (p.strName.empty() || p.strName.size() >= 200) p.strName = "Tavlo Laminator";
            p.strPort = "LPT2:";
            p.strDriver = p.strName;
            p.strComment = "Disc laminator";
            p.queue = Queue::Laminator;
            list.push_back(p);
        }
    }
    SimPrinter file;
    file.strName = kFileName;
    file.strPort = "FILE:";
    file.strDriver = "Plain Text";
    file.queue = Queue::File;
    list.push_back(file);
    return list;
}

bool FindPrinter(const char* pszName, SimPrinter* pOut) {
    if (!pszName) return false;
    for (const SimPrinter& p : ListPrinters()) {
        if (p.strName == pszName) {
            *pOut = p;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- handles

struct SpHandle {
    SimPrinter printer;
    std::vector<unsigned char> request{0};   // last bytes written to "QUORVAN"
    bool fInDoc = false;
    bool fInPage = false;
    std::string strDocName;
    std::string strOutputFile;
    std::string body;
    DWORD dwJobId = 0;
};

std::mutex g_lock;
std::set<SpHandle*> g_handles;
std::map<std::pair<std::string, std::string>, std::vector<unsigned char>> g_values;  // other printer data
DWORD g_dwNextJob = 1;
// The job number StartDocPrinter gave each document handed over from this
// process, and where it went: its queue and its number there. Documents from
// elsewhere (the label designer's, another process's) go by kForeignJob plus
// their number in the queue.
std::map<DWORD, std::pair<Queue, int>> g_jobs;
const DWORD kForeignJob = 0x40000000;

SpHandle* Lookup(HANDLE h) {
    std::lock_guard<std::mutex> guard(g_lock);
    SpHandle* p = static_cast<SpHandle*>(h);
    return g_handles.count(p) ? p : nullptr;
}

std::string Quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) q.push_back(c == '"' || c == '\r' || c == '\n' ? '\'' : c);
    return q + "\"";
}

bool IsDevice(Queue q) { return q == Queue::Printer || q == Queue::Laminator || q == Queue::Printer2; }

// Reports a call to the simulator ("note spooler <call> <queue> ..."), whose
// rules may act on it; true when a fault armed for that call makes it fail.
bool Note(const std::string& strCall, Queue q, const std::string& strRest) {
    if (q == Queue::Server) return false;
    sim_control::Reply r = sim_control::Request("note spooler " + strCall + " " + QueueWord(q) + " " + strRest);
    return r.fOk && r.strData == "fail";
}

std::string Narrow(LPCWSTR psz) {
    if (!psz) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, psz, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, psz, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

std::wstring Widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

DWORD JobCount(Queue q) {
    if (q == Queue::Server) return 0;
    sim_control::Reply r = sim_control::Request(std::string("jobs ") + QueueWord(q));
    return r.fOk ? strtoul(r.strData.c_str(), nullptr, 10) : 0;
}

// ---------------------------------------------------------------- record packing

// Writes records at the front of the caller's buffer and their strings and
// device modes from the back, the layout the spooler uses. Measures first;
// writes only when everything fits.
template <typename CharT>
struct Texts;
template <>
struct Texts<char> {
    static std::string Of(const std::string& s) { return s; }
};
template <>
struct Texts<wchar_t> {
    static std::wstring Of(const std::string& s) { return Widen(s); }
};

template <typename CharT>
class Packer {
public:
    Packer(BYTE* pBuf, DWORD cbBuf, DWORD cbRecords) : m_pBuf(pBuf), m_cbBuf(cbBuf), m_cbRecords(cbRecords), m_end(cbBuf) {}

    // Space for a string; returns where it went (nullptr while measuring).
    CharT* Put(const std::string& s) {
        auto t = Texts<CharT>::Of(s);
        DWORD cb = static_cast<DWORD>((t.size() + 1) * sizeof(CharT));
        return static_cast<CharT*>(Place(cb, t.c_str(), alignof(CharT)));
    }

    void* PutBytes(const void* p, DWORD cb) { return Place(cb, p, 8); }

    DWORD Needed() const { return m_cbRecords + m_cbTail; }
    bool Fits() const { return m_pBuf && Needed() <= m_cbBuf; }

private:
    void* Place(DWORD cb, const void* pSrc, DWORD align) {
        DWORD pad = 0;
        // Measured tail grows by cb plus worst-case alignment padding.
        m_cbTail += cb + align;
        if (!m_pBuf || m_cbRecords + m_cbTail > m_cbBuf) return nullptr;
        DWORD start = m_end - cb;
        pad = start % align;
        start -= pad;
        m_end = start;
        memcpy(m_pBuf + start, pSrc, cb);
        return m_pBuf + start;
    }

    BYTE* m_pBuf;
    DWORD m_cbBuf;
    DWORD m_cbRecords;
    DWORD m_end;
    DWORD m_cbTail = 0;
};

template <typename DevModeT>
std::vector<BYTE> DefaultDevMode(const SimPrinter& p) {
    std::vector<BYTE> dm(sizeof(DevModeT) + kPrivateSize, 0);
    DevModeT* pdm = reinterpret_cast<DevModeT*>(dm.data());
    std::string name = p.strName.substr(0, CCHDEVICENAME - 1);
    for (size_t i = 0; i < name.size(); ++i) pdm->dmDeviceName[i] = static_cast<unsigned char>(name[i]);
    pdm->dmSpecVersion = DM_SPECVERSION;
    pdm->dmDriverVersion = 0x0100;
    pdm->dmSize = sizeof(DevModeT);
    pdm->dmDriverExtra = static_cast<WORD>(kPrivateSize);
    pdm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
    pdm->dmOrientation = DMORIENT_PORTRAIT;
    pdm->dmPaperSize = DMPAPER_LETTER;
    pdm->dmCopies = 1;
    BYTE* pPrivate = dm.data() + sizeof(DevModeT);
    memcpy(pPrivate, "SIMD", 4);
    DWORD dwKind = p.queue == Queue::Printer ? DriverInkKind() : 0;
    memcpy(pPrivate + kPrivateKindOffset, &dwKind, sizeof dwKind);
    return dm;
}

template <typename CharT> struct Records;
template <> struct Records<char> {
    using P1 = PRINTER_INFO_1A; using P2 = PRINTER_INFO_2A; using P4 = PRINTER_INFO_4A; using P5 = PRINTER_INFO_5A;
    using DM = DEVMODEA;
};
template <> struct Records<wchar_t> {
    using P1 = PRINTER_INFO_1W; using P2 = PRINTER_INFO_2W; using P4 = PRINTER_INFO_4W; using P5 = PRINTER_INFO_5W;
    using DM = DEVMODEW;
};

DWORD RecordSize(DWORD level, bool fWide) {
    switch (level) {
        case 1: return fWide ? sizeof(PRINTER_INFO_1W) : sizeof(PRINTER_INFO_1A);
        case 2: return fWide ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_2A);
        case 4: return fWide ? sizeof(PRINTER_INFO_4W) : sizeof(PRINTER_INFO_4A);
        case 5: return fWide ? sizeof(PRINTER_INFO_5W) : sizeof(PRINTER_INFO_5A);
        default: return 0;
    }
}

template <typename CharT>
void FillRecord(Packer<CharT>& pk, DWORD level, BYTE* pRecord, const SimPrinter& p, DWORD cJobs) {
    using R = Records<CharT>;
    DWORD dwAttr = PRINTER_ATTRIBUTE_LOCAL | (p.fDefault ? PRINTER_ATTRIBUTE_DEFAULT : 0) |
                   (IsDevice(p.queue) ? PRINTER_ATTRIBUTE_RAW_ONLY : 0);
    if (level == 1) {
        typename R::P1 r = {};
        r.Flags = PRINTER_ENUM_ICON8;
        r.pDescription = pk.Put(p.strName + "," + p.strDriver + "," + p.strLocation);
        r.pName = pk.Put(p.strName);
        r.pComment = pk.Put(p.strComment);
        if (pRecord) memcpy(pRecord, &r, sizeof r);
    } else if (level == 2) {
        typename R::P2 r = {};
        std::vector<BYTE> dm = DefaultDevMode<typename R::DM>(p);
        r.pServerName = nullptr;
        r.pPrinterName = pk.Put(p.strName);
        r.pShareName = pk.Put("");
        r.pPortName = pk.Put(p.strPort);
        r.pDriverName = pk.Put(p.strDriver);
        r.pComment = pk.Put(p.strComment);
        r.pLocation = pk.Put(p.strLocation);
        r.pDevMode = static_cast<typename R::DM*>(pk.PutBytes(dm.data(), static_cast<DWORD>(dm.size())));
        r.pSepFile = pk.Put("");
        r.pPrintProcessor = pk.Put("winprint");
        r.pDatatype = pk.Put("RAW");
        r.pParameters = pk.Put("");
        r.Attributes = dwAttr;
        r.Priority = 1;
        r.cJobs = cJobs;
        r.Status = cJobs ? PRINTER_STATUS_PRINTING : 0;
        if (pRecord) memcpy(pRecord, &r, sizeof r);
    } else if (level == 4) {
        typename R::P4 r = {};
        r.pPrinterName = pk.Put(p.strName);
        r.Attributes = dwAttr;
        if (pRecord) memcpy(pRecord, &r, sizeof r);
    } else if (level == 5) {
        typename R::P5 r = {};
        r.pPrinterName = pk.Put(p.strName);
        r.pPortName = pk.Put(p.strPort);
        r.Attributes = dwAttr;
        r.DeviceNotSelectedTimeout = 15000;
        r.TransmissionRetryTimeout = 45000;
        if (pRecord) memcpy(pRecord, &r, sizeof r);
    }
}

// Packs the records of the given printers; true when they fit.
template <typename CharT>
BOOL PackPrinters(const std::vector<SimPrinter>& printers, DWORD level, BYTE* pBuf, DWORD cbBuf, DWORD* pcbNeeded,
                  bool fCountJobs) {
    DWORD cbRecord = RecordSize(level, sizeof(CharT) == 2);
    if (!cbRecord) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    std::vector<DWORD> jobs;
    for (const SimPrinter& p : printers) jobs.push_back(level == 2 && fCountJobs ? JobCount(p.queue) : 0);
    DWORD cbRecords = cbRecord * static_cast<DWORD>(printers.size());
    // Measure.
    Packer<CharT> measure(nullptr, 0, cbRecords);
    for (size_t i = 0; i < printers.size(); ++i) FillRecord(measure, level, nullptr, printers[i], jobs[i]);
    DWORD cbNeeded = measure.Needed();
    if (pcbNeeded) *pcbNeeded = cbNeeded;
    if (!pBuf || cbBuf < cbNeeded) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Packer<CharT> pk(pBuf, cbBuf, cbRecords);
    for (size_t i = 0; i < printers.size(); ++i) FillRecord(pk, level, pBuf + i * cbRecord, printers[i], jobs[i]);
    return TRUE;
}

template <typename CharT>
BOOL EnumPrintersT(DWORD flags, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned, DWORD level) {
    if (!pcbNeeded || !pcReturned) {
        SetLastError(RPC_X_NULL_REF_POINTER);
        return FALSE;
    }
    *pcReturned = 0;
    std::vector<SimPrinter> printers;
    if (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME | PRINTER_ENUM_DEFAULT)) printers = ListPrinters();
    if ((flags & PRINTER_ENUM_DEFAULT) && !(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME))) {
        printers.erase(std::remove_if(printers.begin(), printers.end(), [](const SimPrinter& p) { return !p.fDefault; }),
                       printers.end());
    }
    if (!PackPrinters<CharT>(printers, level, pBuf, cbBuf, pcbNeeded, true)) return FALSE;
    *pcReturned = static_cast<DWORD>(printers.size());
    return TRUE;
}

template <typename CharT>
BOOL GetPrinterT(HANDLE h, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded) {
    SpHandle* p = Lookup(h);
    if (!p || p->printer.queue == Queue::Server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(RPC_X_NULL_REF_POINTER);
        return FALSE;
    }
    return PackPrinters<CharT>({p->printer}, level, pBuf, cbBuf, pcbNeeded, true);
}

BOOL OpenPrinterCore(const char* pszName, HANDLE* ph) {
    if (!ph) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *ph = nullptr;
    SpHandle* p = new SpHandle;
    if (!pszName || !*pszName) {
        p->printer.queue = Queue::Server;
    } else if (!FindPrinter(pszName, &p->printer)) {
        delete p;
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    } else if (Note("open", p->printer.queue, Quote(pszName))) {
        delete p;
        SetLastError(ERROR_ACCESS_DENIED);  // as for a printer the user may not use
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_handles.insert(p);
    *ph = p;
    return TRUE;
}

// The printer-data exchange: "QUORVAN" is answered by the device itself.
DWORD SetDataCore(HANDLE h, const std::string& strValue, DWORD type, const BYTE* pData, DWORD cbData) {
    SpHandle* p = Lookup(h);
    if (!p) return ERROR_INVALID_HANDLE;
    if (!pData && cbData) return ERROR_INVALID_PARAMETER;
    std::vector<unsigned char> data(pData, pData + cbData);
    if (strValue == kValueName) {
        if (!IsDevice(p->printer.queue)) return ERROR_NOT_SUPPORTED;
        if (type != REG_BINARY || data.empty()) return ERROR_INVALID_PARAMETER;
        Note("set-data", p->printer.queue, sim_control::ToHex(data.data(), std::min<size_t>(data.size(), 16)));
        std::lock_guard<std::mutex> guard(g_lock);
        p->request = data;
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_values[{p->printer.strName, strValue}] = data;
    return ERROR_SUCCESS;
}

DWORD GetDataCore(HANDLE h, const std::string& strValue, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
    SpHandle* p = Lookup(h);
    if (!p) return ERROR_INVALID_HANDLE;
    if (!pcbNeeded) return RPC_X_NULL_REF_POINTER;
    std::vector<unsigned char> reply;
    if (strValue == kValueName) {
        if (!IsDevice(p->printer.queue)) return ERROR_NOT_SUPPORTED;
        std::vector<unsigned char> request;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            request = p->request;
        }
        Note("printer-data", p->printer.queue, sim_control::ToHex(request.data(), std::min<size_t>(request.size(), 16)));
        sim_control::Reply r = sim_control::Request(std::string("printer-data ") + QueueWord(p->printer.queue) + " " +
                                            sim_control::ToHex(request.data(), request.size()));
        if (!r.fOk || !sim_control::FromHex(r.strData, &reply)) return ERROR_NOT_READY;  // the device does not answer
    } else {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_values.find({p->printer.strName, strValue});
        if (it == g_values.end()) return ERROR_FILE_NOT_FOUND;
        reply = it->second;
    }
    *pcbNeeded = static_cast<DWORD>(reply.size());
    if (pType) *pType = REG_BINARY;
    if (!pData || nSize < reply.size()) return ERROR_MORE_DATA;
    if (!reply.empty()) memcpy(pData, reply.data(), reply.size());
    return ERROR_SUCCESS;
}

DWORD StartDocCore(HANDLE h, const std::string& strDocName, const std::string& strOutput, const std::string& strType) {
    SpHandle* p = Lookup(h);
    if (!p || p->printer.queue == Queue::Server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!strType.empty() && _stricmp(strType.c_str(), "RAW") != 0) {
        SetLastError(ERROR_INVALID_DATATYPE);  // these drivers take raw data only
        return 0;
    }
    if (Note("start", p->printer.queue, Quote(strDocName))) {
        SetLastError(ERROR_NOT_READY);  // the spooler could not create the job
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (p->fInDoc) {
        SetLastError(ERROR_INVALID_PRINTER_STATE);
        return 0;
    }
    p->fInDoc = true;
    p->fInPage = false;
    p->strDocName = strDocName.empty() ? "Untitled" : strDocName;
    p->strOutputFile = strOutput;
    p->body.clear();
    p->dwJobId = g_dwNextJob++;
    return p->dwJobId;
}

SpHandle* DocHandle(HANDLE h) {
    SpHandle* p = Lookup(h);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!p->fInDoc) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return nullptr;
    }
    return p;
}

DWORD ControlQueue(HANDLE h) {
    SpHandle* p = Lookup(h);
    if (!p || p->printer.queue == Queue::Server) return ERROR_INVALID_HANDLE;
    sim_control::Reply r = sim_control::Request(std::string("delete-jobs ") + QueueWord(p->printer.queue));
    return r.fOk ? ERROR_SUCCESS : ERROR_NOT_READY;
}

template <typename DevModeT>
LONG DocumentPropertiesT(HANDLE hPrinter, const std::string& strName, DevModeT* pOut, const DevModeT* pIn, DWORD fMode) {
    SimPrinter printer;
    SpHandle* p = Lookup(hPrinter);
    if (p && p->printer.queue != Queue::Server) {
        printer = p->printer;
    } else if (!FindPrinter(strName.c_str(), &printer)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    std::vector<BYTE> dm = DefaultDevMode<DevModeT>(printer);
    if (fMode == 0) return static_cast<LONG>(dm.size());
    if ((fMode & DM_IN_BUFFER) && pIn && pIn->dmSize == sizeof(DevModeT)) {
        // Public fields the caller set are kept; the private area stays the driver's.
        memcpy(dm.data(), pIn, sizeof(DevModeT));
        reinterpret_cast<DevModeT*>(dm.data())->dmDriverExtra = static_cast<WORD>(kPrivateSize);
    }
    if ((fMode & DM_OUT_BUFFER) && pOut) memcpy(pOut, dm.data(), dm.size());
    return IDOK;
}

template <typename CharT>
BOOL GetDefaultPrinterT(CharT* pBuf, LPDWORD pcch) {
    if (!pcch) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto name = Texts<CharT>::Of(kOfficeName);
    DWORD need = static_cast<DWORD>(name.size() + 1);
    if (!pBuf || *pcch < need) {
        *pcch = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(pBuf, name.c_str(), need * sizeof(CharT));
    *pcch = need;
    return TRUE;
}

BOOL NotSupported() {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

// Jobs are the simulator's documents that are still waiting or printing.
struct SimJob {
    int index;  // the document's number in its queue
    bool fPrinting;
    std::string name;
    DWORD size;
};

std::vector<SimJob> QueueJobs(Queue q) {
    std::vector<SimJob> jobs;
    sim_control::Reply r = sim_control::Request(std::string("documents ") + QueueWord(q), true);
    for (const std::string& line : r.lines) {
        // "<n> <time> <state> <size> <docname>"
        char state[16] = {};
        unsigned long n = 0, size = 0;
        double t = 0;
        int used = 0;
        if (sscanf(line.c_str(), "%lu %lf %15s %lu %n", &n, &t, state, &size, &used) < 4) continue;
        if (strcmp(state, "waiting") != 0 && strcmp(state, "printing") != 0) continue;
        jobs.push_back({static_cast<int>(n), strcmp(state, "printing") == 0, line.substr(static_cast<size_t>(used)),
                        static_cast<DWORD>(size)});
    }
    return jobs;
}

DWORD JobIdOf(Queue q, int index) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& [id, where] : g_jobs)
        if (where.first == q && where.second == index) return id;
    return kForeignJob + static_cast<DWORD>(index);
}

// The document number in queue q of job id; false when the id names nothing there.
bool JobIndex(Queue q, DWORD id, int* pIndex) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_jobs.find(id);
        if (it != g_jobs.end()) {
            if (it->second.first != q) return false;
            *pIndex = it->second.second;
            return true;
        }
    }
    if (id < kForeignJob) return false;
    *pIndex = static_cast<int>(id - kForeignJob);
    return true;
}

// A JOB_INFO_1 record (A or W) for one job, its texts packed behind it.
template <typename CharT, typename InfoT>
void FillJob(Packer<CharT>& pk, InfoT* pInfo, const SimPrinter& printer, const SimJob& job, DWORD dwId,
             DWORD position) {
    InfoT ji = {};
    ji.JobId = dwId;
    ji.pPrinterName = pk.Put(printer.strName);
    ji.pMachineName = pk.Put("SIMULATOR");
    ji.pUserName = pk.Put("user");
    ji.pDocument = pk.Put(job.name);
    ji.pDatatype = pk.Put("RAW");
    ji.pStatus = pk.Put("");
    ji.Status = job.fPrinting ? JOB_STATUS_PRINTING : 0;
    ji.Position = position;
    ji.TotalPages = 1;
    GetSystemTime(&ji.Submitted);
    memcpy(pInfo, &ji, sizeof ji);
}

template <typename CharT, typename InfoT>
BOOL GetJobT(HANDLE h, DWORD id, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded) {
    SpHandle* p = Lookup(h);
    if (!p || p->printer.queue == Queue::Server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded) {
        SetLastError(RPC_X_NULL_REF_POINTER);
        return FALSE;
    }
    int index = -1;
    std::vector<SimJob> jobs = JobIndex(p->printer.queue, id, &index) ? QueueJobs(p->printer.queue) : std::vector<SimJob>();
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].index != index) continue;
        Packer<CharT> measure(nullptr, 0, sizeof(InfoT));
        InfoT dummy;
        FillJob(measure, &dummy, p->printer, jobs[i], id, static_cast<DWORD>(i + 1));
        *pcbNeeded = measure.Needed();
        if (!pBuf || cbBuf < *pcbNeeded) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        Packer<CharT> pk(pBuf, cbBuf, sizeof(InfoT));
        FillJob(pk, reinterpret_cast<InfoT*>(pBuf), p->printer, jobs[i], id, static_cast<DWORD>(i + 1));
        return TRUE;
    }
    // A job that has printed or was deleted is no longer the spooler's.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}


}  // namespace

// ---------------------------------------------------------------- exports

extern "C" {

BOOL WINAPI SpEnumPrintersA(DWORD flags, LPSTR, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded,
                            LPDWORD pcReturned) {
    return EnumPrintersT<char>(flags, pBuf, cbBuf, pcbNeeded, pcReturned, level);
}

BOOL WINAPI SpEnumPrintersW(DWORD flags, LPWSTR, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded,
                            LPDWORD pcReturned) {
    return EnumPrintersT<wchar_t>(flags, pBuf, cbBuf, pcbNeeded, pcReturned, level);
}

BOOL WINAPI SpOpenPrinterA(LPSTR pszName, LPHANDLE ph, LPPRINTER_DEFAULTSA) { return OpenPrinterCore(pszName, ph); }

BOOL WINAPI SpOpenPrinterW(LPWSTR pszName, LPHANDLE ph, LPPRINTER_DEFAULTSW) {
    std::string name = Narrow(pszName);
    return OpenPrinterCore(pszName ? name.c_str() : nullptr, ph);
}

BOOL WINAPI SpClosePrinter(HANDLE h) {
    std::lock_guard<std::mutex> guard(g_lock);
    SpHandle* p = static_cast<SpHandle*>(h);
    if (!g_handles.erase(p)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete p;  // a document never ended is abandoned, as the spooler abandons it
    return TRUE;
}

BOOL WINAPI SpGetPrinterA(HANDLE h, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded) {
    return GetPrinterT<char>(h, level, pBuf, cbBuf, pcbNeeded);
}

BOOL WINAPI SpGetPrinterW(HANDLE h, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded) {
    return GetPrinterT<wchar_t>(h, level, pBuf, cbBuf, pcbNeeded);
}

DWORD WINAPI SpSetPrinterDataA(HANDLE h, LPSTR pszValue, DWORD type, LPBYTE pData, DWORD cbData) {
    return SetDataCore(h, pszValue ? pszValue : "", type, pData, cbData);
}

DWORD WINAPI SpSetPrinterDataW(HANDLE h, LPWSTR pszValue, DWORD type, LPBYTE pData, DWORD cbData) {
    return SetDataCore(h, Narrow(pszValue), type, pData, cbData);
}

DWORD WINAPI SpGetPrinterDataA(HANDLE h, LPSTR pszValue, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
    return GetDataCore(h, pszValue ? pszValue : "", pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI SpGetPrinterDataW(HANDLE h, LPWSTR pszValue, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
    return GetDataCore(h, Narrow(pszValue), pType, pData, nSize, pcbNeeded);
}

// The drivers keep their data under the key "PrinterDriverData"; no other key exists.
DWORD WINAPI SpGetPrinterDataExA(HANDLE h, LPCSTR pszKey, LPCSTR pszValue, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                 LPDWORD pcbNeeded) {
    if (!pszKey || _stricmp(pszKey, "PrinterDriverData") != 0) return ERROR_FILE_NOT_FOUND;
    return GetDataCore(h, pszValue ? pszValue : "", pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI SpGetPrinterDataExW(HANDLE h, LPCWSTR pszKey, LPCWSTR pszValue, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                 LPDWORD pcbNeeded) {
    if (!pszKey || _wcsicmp(pszKey, L"PrinterDriverData") != 0) return ERROR_FILE_NOT_FOUND;
    return GetDataCore(h, Narrow(pszValue), pType, pData, nSize, pcbNeeded);
}

DWORD WINAPI SpEnumPrinterDataExA(HANDLE h, LPCSTR, LPBYTE, DWORD, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!Lookup(h)) return ERROR_INVALID_HANDLE;
    if (pcbNeeded) *pcbNeeded = 0;
    if (pcReturned) *pcReturned = 0;
    return ERROR_FILE_NOT_FOUND;
}

DWORD WINAPI SpStartDocPrinterA(HANDLE h, DWORD level, LPBYTE pDocInfo) {
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    const DOC_INFO_1A* pdi = reinterpret_cast<const DOC_INFO_1A*>(pDocInfo);
    if (!pdi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return StartDocCore(h, pdi->pDocName ? pdi->pDocName : "", pdi->pOutputFile ? pdi->pOutputFile : "",
                        pdi->pDatatype ? pdi->pDatatype : "");
}

DWORD WINAPI SpStartDocPrinterW(HANDLE h, DWORD level, LPBYTE pDocInfo) {
    if (level != 1 && level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    const DOC_INFO_1W* pdi = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
    if (!pdi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return StartDocCore(h, Narrow(pdi->pDocName), Narrow(pdi->pOutputFile), Narrow(pdi->pDatatype));
}

BOOL WINAPI SpStartPagePrinter(HANDLE h) {
    SpHandle* p = DocHandle(h);
    if (!p) return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    p->fInPage = true;
    return TRUE;
}

BOOL WINAPI SpWritePrinter(HANDLE h, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
    SpHandle* p = DocHandle(h);
    if (!p) return FALSE;
    if ((!pBuf && cbBuf) || !pcWritten) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string strDoc;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        strDoc = p->strDocName;
    }
    if (Note("write", p->printer.queue, Quote(strDoc) + " " + std::to_string(cbBuf))) {
        *pcWritten = 0;
        SetLastError(ERROR_NOT_READY);  // the port took nothing
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (p->body.size() + cbBuf > (24u << 20)) {  // far beyond any label; the channel has its limits
        *pcWritten = 0;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    p->body.append(static_cast<const char*>(pBuf), cbBuf);
    *pcWritten = cbBuf;
    return TRUE;
}

BOOL WINAPI SpEndPagePrinter(HANDLE h) {
    SpHandle* p = DocHandle(h);
    if (!p) return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    p->fInPage = false;
    return TRUE;
}

BOOL WINAPI SpEndDocPrinter(HANDLE h) {
    SpHandle* p = DocHandle(h);
    if (!p) return FALSE;
    std::string name, body, output;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        name.swap(p->strDocName);
        body.swap(p->body);
        output.swap(p->strOutputFile);
        p->fInDoc = p->fInPage = false;
    }
    if (!output.empty()) {
        HANDLE hFile = CreateFileA(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(hFile, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
            CloseHandle(hFile);
        }
    }
    Note("enddoc", p->printer.queue,
         Quote(name) + " " + std::to_string(body.size()) + " " +
             sim_control::ToHex(body.data(), std::min<size_t>(body.size(), 16)));
    sim_control::Reply r = sim_control::Request(std::string("document ") + QueueWord(p->printer.queue) + " " + Quote(name) + " " +
                                        sim_control::ToHex(body.data(), body.size()));
    if (!r.fOk) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    if (!r.strData.empty()) {
        std::lock_guard<std::mutex> guard(g_lock);
        g_jobs[p->dwJobId] = {p->printer.queue, atoi(r.strData.c_str())};
    }
    return TRUE;
}

BOOL WINAPI SpAbortPrinter(HANDLE h) {
    SpHandle* p = DocHandle(h);
    if (!p) return FALSE;
    std::lock_guard<std::mutex> guard(g_lock);
    p->fInDoc = p->fInPage = false;
    p->body.clear();
    return TRUE;
}

BOOL WINAPI SpEnumJobsA(HANDLE h, DWORD firstJob, DWORD noJobs, DWORD level, LPBYTE pBuf, DWORD cbBuf,
                        LPDWORD pcbNeeded, LPDWORD pcReturned) {
    SpHandle* p = Lookup(h);
    if (!p || p->printer.queue == Queue::Server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!pcbNeeded || !pcReturned) {
        SetLastError(RPC_X_NULL_REF_POINTER);
        return FALSE;
    }
    *pcReturned = 0;
    std::vector<SimJob> jobs = QueueJobs(p->printer.queue);
    if (firstJob >= jobs.size()) jobs.clear();
    else jobs.erase(jobs.begin(), jobs.begin() + firstJob);
    if (jobs.size() > noJobs) jobs.resize(noJobs);
    DWORD cbRecords = static_cast<DWORD>(jobs.size() * sizeof(JOB_INFO_1A));
    std::vector<DWORD> ids;
    for (const SimJob& j : jobs) ids.push_back(JobIdOf(p->printer.queue, j.index));
    Packer<char> measure(nullptr, 0, cbRecords);
    JOB_INFO_1A dummy;
    for (size_t i = 0; i < jobs.size(); ++i) FillJob(measure, &dummy, p->printer, jobs[i], ids[i], 0);
    *pcbNeeded = measure.Needed();
    if (!pBuf || cbBuf < *pcbNeeded) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Packer<char> pk(pBuf, cbBuf, cbRecords);
    for (size_t i = 0; i < jobs.size(); ++i)
        FillJob(pk, reinterpret_cast<JOB_INFO_1A*>(pBuf + i * sizeof(JOB_INFO_1A)), p->printer, jobs[i], ids[i],
                static_cast<DWORD>(firstJob + i + 1));
    *pcReturned = static_cast<DWORD>(jobs.size());
    return TRUE;
}

BOOL WINAPI SpGetJobA(HANDLE h, DWORD id, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded) {
    return GetJobT<char, JOB_INFO_1A>(h, id, level, pBuf, cbBuf, pcbNeeded);
}

BOOL WINAPI SpGetJobW(HANDLE h, DWORD id, DWORD level, LPBYTE pBuf, DWORD cbBuf, LPDWORD pcbNeeded) {
    return GetJobT<wchar_t, JOB_INFO_1W>(h, id, level, pBuf, cbBuf, pcbNeeded);
}

// Deleting or cancelling a job drops that document while it waits; a print
// already printing finishes (the simulated printer cannot stop mid-disc). A
// job that is no longer in the queue is refused.
BOOL WINAPI SpSetJobA(HANDLE h, DWORD id, DWORD level, LPBYTE, DWORD command) {
    if (level != 0 || (command != JOB_CONTROL_DELETE && command != JOB_CONTROL_CANCEL)) return NotSupported();
    SpHandle* p = Lookup(h);
    if (!p || p->printer.queue == Queue::Server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int index = -1;
    if (!JobIndex(p->printer.queue, id, &index)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sim_control::Reply r = sim_control::Request(std::string("delete-job ") + QueueWord(p->printer.queue) + " " +
                                        std::to_string(index));
    if (!r.fOk || (r.strData != "waiting" && r.strData != "printing")) {
        SetLastError(r.fReached ? ERROR_INVALID_PARAMETER : ERROR_NOT_READY);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SpSetJobW(HANDLE h, DWORD id, DWORD level, LPBYTE p, DWORD command) { return SpSetJobA(h, id, level, p, command); }

BOOL WINAPI SpSetPrinterA(HANDLE h, DWORD level, LPBYTE, DWORD command) {
    if (level != 0 || command != PRINTER_CONTROL_PURGE) return NotSupported();
    DWORD err = ControlQueue(h);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI SpSetPrinterW(HANDLE h, DWORD level, LPBYTE p, DWORD command) { return SpSetPrinterA(h, level, p, command); }

BOOL WINAPI SpGetDefaultPrinterA(LPSTR pBuf, LPDWORD pcch) { return GetDefaultPrinterT<char>(pBuf, pcch); }
BOOL WINAPI SpGetDefaultPrinterW(LPWSTR pBuf, LPDWORD pcch) { return GetDefaultPrinterT<wchar_t>(pBuf, pcch); }

LONG WINAPI SpDocumentPropertiesA(HWND, HANDLE h, LPSTR pszName, PDEVMODEA pOut, PDEVMODEA pIn, DWORD fMode) {
    return DocumentPropertiesT<DEVMODEA>(h, pszName ? pszName : "", pOut, pIn, fMode);
}

LONG WINAPI SpDocumentPropertiesW(HWND, HANDLE h, LPWSTR pszName, PDEVMODEW pOut, PDEVMODEW pIn, DWORD fMode) {
    return DocumentPropertiesT<DEVMODEW>(h, Narrow(pszName), pOut, pIn, fMode);
}

BOOL WINAPI SpIsValidDevmodeW(PDEVMODEW pdm, SIZE_T cb) {
    return pdm && cb >= offsetof(DEVMODEW, dmFields) && pdm->dmSize >= offsetof(DEVMODEW, dmFields) &&
           static_cast<SIZE_T>(pdm->dmSize) + pdm->dmDriverExtra <= cb;
}

// What the simulation has no meaning for: device capabilities, drivers,
// print processors, monitors, port dialogs, reading back from printers.
int WINAPI SpDeviceCapabilitiesA(LPCSTR, LPCSTR, WORD, LPSTR, const DEVMODEA*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
}
int WINAPI SpDeviceCapabilitiesW(LPCWSTR, LPCWSTR, WORD, LPWSTR, const DEVMODEW*) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
}
BOOL WINAPI SpGetPrinterDriverA(HANDLE, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD) { return NotSupported(); }
BOOL WINAPI SpGetPrinterDriverW(HANDLE, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD) { return NotSupported(); }
BOOL WINAPI SpAddPrintProcessorW(LPWSTR, LPWSTR, LPWSTR, LPWSTR) { return NotSupported(); }
BOOL WINAPI SpReadPrinter(HANDLE, LPVOID, DWORD, LPDWORD pcRead) {
    if (pcRead) *pcRead = 0;
    return NotSupported();
}
BOOL WINAPI SpSeekPrinter(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD, BOOL) { return NotSupported(); }
BOOL WINAPI SpXcvDataW(HANDLE, LPCWSTR, PBYTE, DWORD, PBYTE, DWORD, PDWORD pcbNeeded, PDWORD pdwStatus) {
    if (pcbNeeded) *pcbNeeded = 0;
    if (pdwStatus) *pdwStatus = ERROR_NOT_SUPPORTED;
    return NotSupported();
}
BOOL WINAPI SpEnumMonitorsW(LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (pcbNeeded) *pcbNeeded = 0;
    if (pcReturned) *pcReturned = 0;
    return NotSupported();
}

}  // extern "C"
