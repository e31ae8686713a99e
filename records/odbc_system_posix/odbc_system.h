#pragma once
// The ODBC headers as unixODBC installs them (Debian: unixodbc-dev). The build puts this folder
// or odbc_system_win32 on the include path, by platform.

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
