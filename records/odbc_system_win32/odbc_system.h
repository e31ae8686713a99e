#pragma once
// The ODBC headers of the Windows SDK (mingw-w64's), which need windows.h first. The build puts
// this folder or odbc_system_posix on the include path, by platform.

#include <windows.h>
// windows.h first.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
