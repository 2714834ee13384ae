// Runs a piece of work in the first turn of the event loop after a window was first painted.
#pragma once

#include <functional>

class QWidget;

void runAfterFirstPaint(QWidget* window, std::function<void()> work);
