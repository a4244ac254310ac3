#include "printer/laminator_format.h"

#include <limits.h>
#include <string.h>

#include "resources/resource.h"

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

const uint8_t LamTrayInCMD[LAM_CMD_SIZE] = {0x1B, 0x04, 0x80, 0, 0, 0, 0, 0x9F};
const uint8_t LamTrayOutCMD[LAM_CMD_SIZE] = {0x1B, 0x04, 0x81, 0, 0, 0, 0, 0xA0};
const uint8_t LaminateCMD[LAM_CMD_SIZE] = {0x1B, 0x04, 0x82, 0, 0, 0, 0, 0xA1};
const uint8_t HeaterOnCMD[LAM_CMD_SIZE] = {0x1B, 0x04, 0x83, 0, 0, 0, 0, 0xA2};

// Writes all eight bytes, so pCmd must have room for LAM_CMD_SIZE. The last byte is the sum of the
// first seven modulo 256: for code 0x82, 0x1B + 0x04 + 0x82 = 0xA1, the same frame as LaminateCMD.
void BuildLaminatorCommand(uint8_t bCode, uint8_t* pCmd)
{
    pCmd[0] = 0x1B;
    pCmd[1] = 0x04;
    pCmd[2] = bCode;
    pCmd[3] = pCmd[4] = pCmd[5] = pCmd[6] = 0;
    uint8_t bSum = 0;
    for (int i = 0; i < 7; ++i)
        bSum = static_cast<uint8_t>(bSum + pCmd[i]);
    pCmd[7] = bSum;
}

// The tests run from cheap to dear and the first that fails decides the result. The length must be
// tested first, because the fixed offsets 29, 78 and 79 (state, checksum and end byte) are read
// right after it.
int LamStatusCheckReply(const uint8_t* pReply, size_t cbReply)
{
    if (pReply == NULL || cbReply != LAM_STATUS_SIZE)
        return LAM_REPLY_BAD_COUNT;
    const uint8_t bState = pReply[29];
    if (pReply[0] != 0x01 || pReply[79] != 0x04 || (bState != 'I' && bState != 'B' && bState != 'C'))
    {
        return LAM_REPLY_BAD_FRAME;
    }
    // n - 1 bytes from offset 1 end at offset n - 1, which must lie inside
    // the record.
    const uint32_t n = pReply[1];
    if (n > LAM_STATUS_SIZE)
        return LAM_REPLY_BAD_CHECKSUM;
    uint8_t bSum = 0;
    // With a length byte of 0 or 1 the loop adds nothing, and the record passes only if its
    // checksum byte is 0.
    for (uint32_t i = 1; i < n; ++i)
        bSum = static_cast<uint8_t>(bSum + pReply[i]);
    return bSum == pReply[78] ? LAM_REPLY_OK : LAM_REPLY_BAD_CHECKSUM;
}

uint32_t LamCounter(const LamStatus* pStatus)
{
    const uint8_t* p = pStatus->bLamCounter;
    // The bytes are widened before the shift, highest first: 01 02 03 gives 0x010203 = 66051.
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

uint32_t LaminationsRemaining(const LamStatus* pStatus)
{
    // The division drops a started lamination: 13499 gives 1, 13500 gives 2.
    return LamCounter(pStatus) / LAM_COUNTER_PER_LAMINATION;
}

void LamFirmwareText(const LamStatus* pStatus, char* pszOut, size_t cbOut)
{
    if (pszOut == NULL || cbOut == 0)
        return;
    size_t cch = 0;
    // The field has no terminator of its own, so its size is tested before a character is read.
    // The second test keeps one byte of pszOut free for the terminator; a smaller buffer gets a
    // shortened text.
    while (cch < sizeof(pStatus->szLamFirmware) && cch + 1 < cbOut && pStatus->szLamFirmware[cch] != '\0')
    {
        pszOut[cch] = pStatus->szLamFirmware[cch];
        ++cch;
    }
    pszOut[cch] = '\0';
}

namespace
{

const LamErrorInfo g_LamErrors[] = {
    {0x01, "LAMERR_DISK_OUT", IDS_LAM_DISK_OUT,
     "There was a disk out condition on the laminator. Manually load the disc into the "
     "laminator tray."},
    {0x02, "LAMERR_RIBBON_OUT", IDS_LAM_RIBBON_OUT,
     "The Laminator Ribbon is empty. Please open the cover, install a new ribbon, and close "
     "the cover to continue."},
    {0x04, "LAMERR_RIBBON_MOVE", IDS_LAM_RIBBON_MOVE,
     "There was a mechanical error moving the ribbon on the laminator.  Please open the cover, "
     "press the \"Laminate\" button to move the tray out, clear the error, and close the cover "
     "to continue."},
    {0x08, "LAMERR_DISK_JAM", IDS_LAM_DISK_JAM,
     "There was a disk jam error on the laminator.  Please open the cover, press the "
     "\"Laminate\" button to move the tray out, clear the jam, and close the cover to "
     "continue."},
    {0x10, "LAMERR_RIBBON_ID", IDS_LAM_RIBBON_ID,
     "The ribbon installed on the laminator is not a valid ribbon type for this laminator.   "
     "Please open the cover, install a new ribbon, and close the cover to continue."},
    {0x20, "LAMERR_TRAY_MOVE", IDS_LAM_TRAY_MOVE, "There has been a tray movement error on the laminator."},
    {0x40, "LAMERR_ROLLER_LIFTER", IDS_LAM_ROLLER_LIFTER,
     "There was a mechanical error with the roller lifter on the laminator.  Please open the "
     "cover, press the \"Laminate\" button, and close the cover to continue."},
    {0x80, "LAMERR_HEATER_CTRL", IDS_LAM_HEATER_CTRL, "There was a heater control error on the laminator."},
};

// Reads an optionally signed decimal number after blanks, as "%i" does for
// decimal text. A number out of the int range counts as not read.
bool ReadNumber(const char** ppsz, int* pnValue)
{
    const char* p = *ppsz;
    while (IsBlank(*p))
        ++p;
    bool fNegative = false;
    if (*p == '+' || *p == '-')
        fNegative = (*p++ == '-');
    // A digit must follow the sign directly, so "- 5" is not read. The caller's pointer and value
    // stay untouched on every failure.
    if (!IsDecimalDigit(*p))
        return false;
    long long llValue = 0;
    while (IsDecimalDigit(*p))
    {
        llValue = llValue * 10 + (*p++ - '0');
        // One more than INT_MAX is let through here because -2147483648 is a valid int; the range
        // test below then refuses +2147483648. Leaving at once also keeps a long row of digits
        // from overflowing llValue.
        if (llValue > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (fNegative)
        llValue = -llValue;
    if (llValue > INT_MAX || llValue < INT_MIN)
        return false;
    *pnValue = static_cast<int>(llValue);
    *ppsz = p;
    return true;
}

} // namespace

const LamErrorInfo* LamErrorLookup(uint8_t bLamError)
{
    for (const LamErrorInfo& e : g_LamErrors)
    {
        // The whole byte is compared, not single bits: 0x03 matches neither 0x01 nor 0x02 and
        // gives NULL.
        if (e.bBit == bLamError)
            return &e;
    }
    return NULL;
}

int LamStatusCheck(const LamStatus* pStatus, const LamErrorInfo** ppError)
{
    // Cleared first, so that the caller finds an entry only with LAM_CHECK_ERROR. ppError itself
    // may be NULL.
    if (ppError != NULL)
        *ppError = NULL;
    if (pStatus->bLamState == 'I')
    {
        if (pStatus->bLamError == 0)
            return LAM_CHECK_READY;
        const LamErrorInfo* pError = LamErrorLookup(pStatus->bLamError);
        if (pError == NULL)
            return LAM_CHECK_NOT_READY;
        if (ppError != NULL)
            *ppError = pError;
        return LAM_CHECK_ERROR;
    }
    if (pStatus->bLamState == 'C' && pStatus->bLamError == 0)
        return LAM_CHECK_COVER_OPEN;
    return LAM_CHECK_NOT_READY;
}

bool ParseVersion(const char* pszText, int* pnMajor, int* pnMinor)
{
    if (pszText == NULL)
        return false;
    // Dots are tried from left to right, and for each one the spaces before it from the nearest
    // backwards. In "Robo 1.13" the space before the 1 leads to major 1 and minor 13. A number at
    // the very start of the text, with no space before it, is not found.
    for (const char* pDot = strchr(pszText, '.'); pDot != NULL; pDot = strchr(pDot + 1, '.'))
    {
        // Looking back from the dot, try to read "%i.%i" after every space.
        // Spaces of one run of blanks lead to the same first character, so
        // a start that failed once is not read again.
        const char* pNumber = pDot; // first non-blank after the current character
        const char* pFailed = NULL;
        for (const char* p = pDot; p > pszText;)
        {
            --p;
            if (!IsBlank(p[1]))
                pNumber = p + 1;
            if (*p != ' ' || pNumber == pFailed)
                continue;
            const char* q = pNumber;
            int nMajor = 0;
            if (!ReadNumber(&q, &nMajor))
            {
                pFailed = pNumber;
                continue;
            }
            *pnMajor = nMajor;
            int nMinor = 0;
            // The major number alone is enough for success. In "Rev 7 x1.13" the start at x fails,
            // the next space back gives 7, no dot follows it, and *pnMinor keeps the caller's
            // value.
            if (*q == '.')
            {
                ++q;
                if (ReadNumber(&q, &nMinor))
                    *pnMinor = nMinor;
            }
            return true;
        }
    }
    return false;
}

bool LaminatorFirmwareOK(const char* pszRoboFirmware, int* pnMajor, int* pnMinor)
{
    *pnMajor = 0;
    *pnMinor = 0;
    // The result can be ignored: with nothing read both numbers stay 0, which fails the test
    // below. The parts are compared as numbers, so 1.9 is older than 1.13, and 2.0 passes whatever
    // its minor number.
    ParseVersion(pszRoboFirmware, pnMajor, pnMinor);
    return *pnMajor > 1 || (*pnMajor == 1 && *pnMinor >= 13);
}
