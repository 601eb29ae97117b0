#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;

// Installs Qt's Japanese translation of its own texts (standard buttons, the file dialog), found
// in `folder`, into the running application whatever the system locale is: the rest of the
// interface is Japanese. Returns false, and leaves Qt's English texts, when it cannot be loaded.
bool installQtJapanese(const QString &folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));
