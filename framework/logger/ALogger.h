#pragma once

#include "framework/logger/ILogger.h"
