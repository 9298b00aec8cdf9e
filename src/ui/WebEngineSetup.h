#pragma once

// Prepares the process for the GPS window's web view. Call before the QApplication is made.
void PrepareWebEngine();
