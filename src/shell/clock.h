#pragma once

#include <QDateTime>

#include <functional>

// The one source of the current time, so that tests can fix it.
namespace Clock {
QDateTime now();
void setSource(std::function<QDateTime()> source); // empty restores the system clock
} // namespace Clock
