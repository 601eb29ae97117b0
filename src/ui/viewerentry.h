#pragma once

class QString;
class QWidget;
class Windows;

// The data viewer, with Qt Charts, Qt Svg and Qt Network beneath it, is a module of its own that
// the program loads when a viewer first opens: linked into the program, those libraries made
// every start slower, while most starts never open a viewer.
//
// Opens the viewer as Windows::openViewer describes, existing being the open one or nullptr;
// returns the viewer's window.
using OpenViewerFunction = QWidget *(*)(Windows &windows, QWidget *existing, const QString &path);

// The viewer's entry. The program loads its module once, from where it is installed beside the
// program; the tests and benchmarks link the viewer and get it directly. Nullptr, with the
// reason in *why, when the module cannot be loaded.
OpenViewerFunction viewerEntry(QString *why);

// The name the module's entry is exported by.
#define TEVRA_VIEWER_ENTRY_NAME "tevra3OpenViewer"
