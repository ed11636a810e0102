// Windows-1252 <-> QString. Every text of the program and of the library is
// single-byte Windows-1252; Qt widgets speak UTF-16. The conversion happens
// only where a text enters or leaves a widget, through the core's one table
// (code_page.h): unassigned bytes show as U+FFFD.
#pragma once
#include <QString>
#include <string>

QString fromCp1252(const char* bytes, qsizetype len);
QString fromCp1252(const std::string& bytes);
QString fromCp1252(const char* zstr);
// Characters outside the set become '?'.
std::string toCp1252(const QString& text);
