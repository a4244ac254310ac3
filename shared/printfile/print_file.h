// Print file kinds and models: which printer a raw ".PRN" file was made for,
// told from the first 32 bytes of the file, and whether it suits a printer.
// Compiled into both the driver library and the print utility.
#ifndef ZANTRO_PRINTFILE_PRINT_FILE_H
#define ZANTRO_PRINTFILE_PRINT_FILE_H

#include <stddef.h>
#include <stdint.h>

// Model codes returned by IdentifyPrintFile.
enum
{
    PRINT_MODEL_IMAGER_QUAD = 0,  // Tavlo Imager Quad
    PRINT_MODEL_IMAGER_ELITE = 1, // Tavlo Imager Elite
    PRINT_MODEL_OPTICAL = 2,      // Tavlo Optical
    PRINT_MODEL_STATION = 3,      // Tavlo Station
    PRINT_MODEL_STATION_2 = 4,    // Tavlo Station, second header form
    PRINT_MODEL_DUO_HEXA = 5,     // Tavlo Duo Hexa
    PRINT_MODEL_LABEL = 99,       // label design (".STD"), any printer
    PRINT_MODEL_UNKNOWN = 100     // unknown or not a print file
};

enum
{
    PRINT_HEADER_SIZE = 32
};

// True when the path's extension (text after the last "." of the file name)
// is pszExt, ignoring case; trailing spaces after the extension are allowed.
bool HasExtension(const char* pszPath, const char* pszExt);

// True when the path names a label design: extension "STD" (HasExtension).
bool IsLabelDesignPath(const char* pszPath);

// Model code of the file at pszPath (NULL allowed): 99 for any ".std" path
// (not opened), otherwise the code of its first 32 bytes, 100 when it cannot
// be read or is not a print file.
int IdentifyPrintFile(const char* pszPath);

// Model code of a raw file's first bytes; fewer than 32 bytes give 100.
int IdentifyPrintHeader(const uint8_t* pHeader, size_t cbHeader);

// True when a file of model code nCode may be printed on the printer named
// pszPrinter (NULL counts as an empty name).
bool PrinterNameFitsModel(const char* pszPrinter, int nCode);

// True when the file at pszPath may be printed on pszPrinter.
bool PrintFileMatchesPrinter(const char* pszPrinter, const char* pszPath);

// Copies the model name of nCode into pszName (at most cbName bytes, always
// terminated when cbName is not 0).
void PrintModelName(int nCode, char* pszName, size_t cbName);

#endif
