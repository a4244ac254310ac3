// Text tests the driver's layers share.
#ifndef ZANTRO_CORE_TEXT_H
#define ZANTRO_CORE_TEXT_H

#include <string.h>

// True when pszText (NULL counts as no text) begins with pszPrefix.
inline bool BeginsWith(const char* pszText, const char* pszPrefix)
{
    return pszText != nullptr && strncmp(pszText, pszPrefix, strlen(pszPrefix)) == 0;
}

#endif
