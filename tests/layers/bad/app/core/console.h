// Quorin's core reaching for the toolkit.
#pragma once
#include <QString>
