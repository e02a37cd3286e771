// The setup entry point of the ODBC administrator. The setup dialogs are not
// part of this build: every request fails.
#include "ODBCFrame_p.h"

#include <odbcinst.h>

KYVO_EXPORT BOOL INSTAPI ConfigDSN(HWND, WORD, LPCSTR, LPCSTR)
{
    return FALSE;
}
