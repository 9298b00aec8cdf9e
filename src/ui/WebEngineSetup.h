#pragma once

class QObject;
class QWebEngineProfile;

// Prepares the process for the GPS window's web view. Call before the QApplication is made.
void PrepareWebEngine();

// A profile of its own for a web view, kept in memory only. The first one starts the web engine.
QWebEngineProfile* NewWebEngineProfile(QObject* parent);
