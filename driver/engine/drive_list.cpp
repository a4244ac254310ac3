/*
 * Reads the host's recorder text into DriveLine records, takes a serial number out of a drive's
 * reply, and builds the text that names the selected drives. ParseDriveList cuts the text at line
 * feeds and hands each piece to ParseDriveLine, which moves one LineCursor through the scan
 * helpers and stops at the first field that does not convert. No state is kept between calls;
 * results go into buffers the caller owns.
 */
#include "engine/drive_list.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

// Character classes of the C locale, tested directly: the library's
// classification follows the process's locale.
static inline bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}
static inline bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}


namespace
{

// Reading position within one line.
struct LineCursor
{
    const char* p;
    const char* pEnd;
};

// "%d": blanks skipped, optional sign, decimal digits. A number outside the
// 32-bit range does not convert.
bool ScanInt(LineCursor* c, int32_t* pnValue)
{
    const char* p = c->p;
    while (p < c->pEnd && IsBlank(*p))
        ++p;
    bool fNegative = false;
    if (p < c->pEnd && (*p == '+' || *p == '-'))
        fNegative = (*p++ == '-');
    if (p >= c->pEnd || !IsDecimalDigit(*p))
        return false;
    long long llValue = 0;
    while (p < c->pEnd && IsDecimalDigit(*p))
    {
        llValue = llValue * 10 + (*p++ - '0');
        // The wide accumulator is checked after each digit, so a long run of digits cannot
        // overflow it. 2147483648 still passes here because a minus sign may turn it into
        // INT32_MIN; without the sign the check below refuses it.
        if (llValue > static_cast<long long>(INT32_MAX) + 1)
            return false;
    }
    if (fNegative)
        llValue = -llValue;
    if (llValue > INT32_MAX || llValue < INT32_MIN)
        return false;
    *pnValue = static_cast<int32_t>(llValue);
    // The cursor moves only on success; a failed conversion leaves it where the field began.
    c->p = p;
    return true;
}

bool ScanComma(LineCursor* c)
{
    if (c->p >= c->pEnd || *c->p != ',')
        return false;
    ++c->p;
    return true;
}

} // namespace

void ParseDriveLine(const char* pchLine, size_t cchLine, DriveLine* pLine)
{
    memset(pLine, 0, sizeof(*pLine));
    LineCursor c = {pchLine, pchLine + cchLine};
    int32_t* const pNumbers[4] = {&pLine->dwUnit, &pLine->dwLineField2, &pLine->dwHostAdapter,
                                  &pLine->dwTargetId};
    for (int i = 0; i < 4; ++i)
    {
        if (!ScanInt(&c, pNumbers[i]))
            return;
        // Counted before the comma is looked for, so "3,1" ends with nFields 2, dwUnit 3 and
        // dwLineField2 1.
        ++pLine->nFields;
        if (!ScanComma(&c))
            return;
    }
    if (c.p >= c.pEnd)
        return;
    // Like "%c", this skips no blanks: whatever character follows the fourth comma becomes the
    // letter.
    pLine->cDriveLetter = *c.p++;
    ++pLine->nFields;
    if (!ScanComma(&c))
        return;

    // "%[^\r]": everything up to a carriage return; the name keeps 32.
    size_t cch = 0;
    while (c.p + cch < c.pEnd && c.p[cch] != '\r')
        ++cch;
    if (cch == 0)
        return;
    ++pLine->nFields;
    if (cch > DRIVE_NAME_CHARS)
        cch = DRIVE_NAME_CHARS;
    memcpy(pLine->szDriveName, c.p, cch);
    pLine->szDriveName[cch] = '\0';
}

int32_t ParseDriveList(const char* pszList, DriveLine* pLines, int32_t nMaxLines, DriveListInfo* pInfo)
{
    DriveListInfo info = {0, false, 0};
    if (pszList == NULL)
        pszList = "";
    const size_t cchList = strlen(pszList);
    info.dwEndOffset = static_cast<uint32_t>(cchList);
    if (nMaxLines > DRIVE_LIST_MAX_UNITS)
        nMaxLines = DRIVE_LIST_MAX_UNITS;

    size_t dwPos = 0;
    while (dwPos < cchList && info.nUnits < nMaxLines)
    {
        const char* pLine = pszList + dwPos;
        const char* pLineFeed = static_cast<const char*>(memchr(pLine, '\n', cchList - dwPos));
        size_t cchLine;
        if (pLineFeed == NULL)
        {
            cchLine = cchList - dwPos;
            info.fNoFinalLineFeed = true;
        }
        else
        {
            cchLine = static_cast<size_t>(pLineFeed - pLine);
        }
        ParseDriveLine(pLine, cchLine, &pLines[info.nUnits]);
        ++info.nUnits;
        // Steps over the line feed as well: for "1,0\n2,0" dwPos goes 0, 4, 7, and the second line
        // sets fNoFinalLineFeed.
        dwPos += cchLine + (pLineFeed != NULL ? 1 : 0);
    }
    if (pInfo != NULL)
        *pInfo = info;
    return info.nUnits;
}

const uint8_t GetConfigSerialCdb[10] = {0x46, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00};

bool SerialFromGetConfiguration(const uint8_t* pReply, size_t cbReply, char* pszSerial, size_t cbSerial)
{
    if (pszSerial == NULL || cbSerial == 0)
        return false;
    pszSerial[0] = '\0';
    if (pReply == NULL)
        return false;
    if (cbReply > GETCONFIG_REPLY_SIZE)
        cbReply = GETCONFIG_REPLY_SIZE;
    if (cbReply < 10 || pReply[8] != 0x01 || pReply[9] != 0x08)
        return false;

    size_t cch = 0;
    // One byte stays free for the terminator: a 33-byte buffer takes at most 32 characters.
    for (size_t i = 12; i < cbReply && cch + 1 < cbSerial; ++i)
    {
        const char c = static_cast<char>(pReply[i]);
        if (c == '\0' || c == ' ')
            break;
        pszSerial[cch++] = c;
    }
    pszSerial[cch] = '\0';
    return cch != 0;
}

bool AppendSelectedDrive(char* pszList, size_t cbList, int32_t dwUnit, const char* pszDisplayName,
                         bool fUsePrinter)
{
    if (pszList == NULL || cbList == 0)
        return false;
    const size_t cchUsed = strnlen(pszList, cbList);
    // Without a terminator inside cbList there is no known end to append at, so nothing is
    // written.
    if (cchUsed >= cbList)
        return false;
    const size_t cbFree = cbList - cchUsed;
    const int n = snprintf(pszList + cchUsed, cbFree, fUsePrinter ? "%d,1,%s,16\r\n" : "%d,1,%s,0\r\n",
                           static_cast<int>(dwUnit), pszDisplayName != NULL ? pszDisplayName : "");
    // snprintf returns the length the whole line needs without its terminator, so n equal to
    // cbFree is already too long. "2,1,X,0\r\n" has 9 characters and needs 10 free bytes. Ending
    // the text at cchUsed again removes the cut-off part.
    if (n < 0 || static_cast<size_t>(n) >= cbFree)
    {
        pszList[cchUsed] = '\0';
        return false;
    }
    return true;
}
