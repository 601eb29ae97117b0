// Must not compile: the export layer links Qt Core alone, so a Qt Gui header is out of its reach.
#include <QBrush>

int layerCheckExportGui()
{
    return sizeof(QBrush);
}
