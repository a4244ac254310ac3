/*
 * Decides whether a print file suits a printer. PrintFileMatchesPrinter has IdentifyPrintFile turn
 * the path into a model code, by extension for label designs and by header bytes for the rest, and
 * PrinterNameFitsModel then compares the printer's name with that model's table row. An unreadable
 * or unrecognised file becomes the unknown code, which has no row and so fits no printer. The
 * table is constant and no state is kept.
 */
#include "printfile/print_file.h"

#include <ctype.h>
#include <string.h>

#include "printfile/print_file_io.h"

namespace
{

struct ModelRow
{
    int nCode;
    const char* pszName;
    bool fWholeName; // the printer name must be exactly pszName
};

// Two codes share the name "Tavlo Station" but differ in the match: a printer "Tavlo Station B"
// fits PRINT_MODEL_STATION, not PRINT_MODEL_STATION_2. The label and unknown codes have no row, so
// callers must handle NULL.
const ModelRow g_ModelRows[] = {
    {PRINT_MODEL_IMAGER_QUAD, "Tavlo Imager Quad", false},
    {PRINT_MODEL_IMAGER_ELITE, "Tavlo Imager Elite", false},
    {PRINT_MODEL_OPTICAL, "Tavlo Optical", false},
    {PRINT_MODEL_STATION, "Tavlo Station", false},
    {PRINT_MODEL_STATION_2, "Tavlo Station", true},
    {PRINT_MODEL_DUO_HEXA, "Tavlo Duo Hexa", true},
};

const ModelRow* FindModelRow(int nCode)
{
    for (const ModelRow& row : g_ModelRows)
    {
        if (row.nCode == nCode)
            return &row;
    }
    return NULL;
}

int LowerChar(char c)
{
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // signed char may hold.
    return tolower(static_cast<unsigned char>(c));
}

} // namespace

bool HasExtension(const char* pszPath, const char* pszExt)
{
    if (pszPath == NULL || pszExt == NULL || pszPath[0] == '\0')
        return false;

    // Find the "." of the file name, scanning back; a "\" ends the file name.
    size_t i = strlen(pszPath);
    for (;;)
    {
        --i;
        // Tested before the end check, so a dot at index 0 still counts: ".std" has the extension
        // "std". "C:\a.b\file" stops at the last backslash and has none.
        if (pszPath[i] == '.')
            break;
        if (pszPath[i] == '\\' || i == 0)
            return false;
    }

    const char* pszFound = pszPath + i + 1;
    // Trailing spaces count towards this limit of 19 characters.
    if (strlen(pszFound) >= 20)
        return false;

    size_t j = 0;
    for (; pszExt[j] != '\0'; ++j)
    {
        if (pszFound[j] == '\0' || LowerChar(pszFound[j]) != LowerChar(pszExt[j]))
            return false;
    }
    for (; pszFound[j] != '\0'; ++j)
    {
        if (pszFound[j] != ' ')
            return false;
    }
    return true;
}

int IdentifyPrintHeader(const uint8_t* pHeader, size_t cbHeader)
{
    // This length check makes the fixed indexes below, up to h[10], valid.
    if (pHeader == NULL || cbHeader < PRINT_HEADER_SIZE)
        return PRINT_MODEL_UNKNOWN;
    const uint8_t* h = pHeader;
    if (h[0] != 0x1B)
        return PRINT_MODEL_UNKNOWN;

    const uint8_t a = h[1];
    const uint8_t b = h[2];
    if (a == 0x00 && b == 0xFF)
    {
        return (h[8] == 0x1B && h[9] == 0x00 && h[10] == 0xFE) ? PRINT_MODEL_IMAGER_QUAD
                                                               : PRINT_MODEL_UNKNOWN;
    }
    if (a == 0x03 && b == 0xFF)
    {
        return (h[8] == 0x1B && h[9] == 0x03 && h[10] == 0xFE) ? PRINT_MODEL_IMAGER_ELITE
                                                               : PRINT_MODEL_UNKNOWN;
    }
    // The second byte is not tested here, so this must stay ahead of the tests on a alone: with a
    // 0x05 and b 0x02, the next test would answer unknown.
    if (b == 0x02 && h[3] == 'K' && h[4] == 'S' && h[5] == '1' && h[6] == '0')
    {
        return PRINT_MODEL_OPTICAL;
    }
    if (a == 0x05)
        return b == 0x1E ? PRINT_MODEL_STATION : PRINT_MODEL_UNKNOWN;
    if (a == 0x06)
        return b == 0x0E ? PRINT_MODEL_STATION : PRINT_MODEL_UNKNOWN;
    if (a == 0x07)
        return PRINT_MODEL_STATION_2;
    if (a == 0x08 && b == 0x0E)
        return PRINT_MODEL_DUO_HEXA;
    return PRINT_MODEL_UNKNOWN;
}

bool IsLabelDesignPath(const char* pszPath)
{
    return HasExtension(pszPath, "std");
}

int IdentifyPrintFile(const char* pszPath)
{
    if (pszPath == NULL)
        return PRINT_MODEL_UNKNOWN;
    if (IsLabelDesignPath(pszPath))
        return PRINT_MODEL_LABEL;

    uint8_t bHeader[PRINT_HEADER_SIZE];
    uint32_t cbRead = 0;
    uint32_t cbTail = 0;
    if (!ReadPrintFileBytes(pszPath, bHeader, sizeof(bHeader), &cbRead, NULL, 0, &cbTail))
    {
        return PRINT_MODEL_UNKNOWN;
    }
    // A file shorter than the header gives a small cbRead and so the unknown code.
    return IdentifyPrintHeader(bHeader, cbRead);
}

bool PrinterNameFitsModel(const char* pszPrinter, int nCode)
{
    if (nCode == PRINT_MODEL_LABEL)
        return true;
    const ModelRow* pRow = FindModelRow(nCode);
    if (pRow == NULL)
        return false;
    // An empty name matches no row, so with a NULL printer only label designs fit.
    if (pszPrinter == NULL)
        pszPrinter = "";
    if (pRow->fWholeName)
        return strcmp(pszPrinter, pRow->pszName) == 0;
    return strncmp(pszPrinter, pRow->pszName, strlen(pRow->pszName)) == 0;
}

bool PrintFileMatchesPrinter(const char* pszPrinter, const char* pszPath)
{
    if (pszPath == NULL)
        return false;
    return PrinterNameFitsModel(pszPrinter, IdentifyPrintFile(pszPath));
}

void PrintModelName(int nCode, char* pszName, size_t cbName)
{
    if (pszName == NULL || cbName == 0)
        return;
    const char* pszText = "Unknown Printer";
    if (nCode == PRINT_MODEL_LABEL)
    {
        pszText = "Any Printer";
    }
    else if (const ModelRow* pRow = FindModelRow(nCode))
    {
        pszText = pRow->pszName;
    }
    size_t cch = strlen(pszText);
    // A long name is cut to leave room for the terminator: with cbName 8, "Any Printer" becomes
    // "Any Pri".
    if (cch >= cbName)
        cch = cbName - 1;
    memcpy(pszName, pszText, cch);
    pszName[cch] = '\0';
}
