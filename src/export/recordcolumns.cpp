/*
 * Builds the CSV heading row from kRecordColumns in field order, for example "No.","ID",...
 */
#include "recordcolumns.h"

QString csvHeadingRow()
{
    QString row;
    for (const RecordColumn &column : kRecordColumns) {
        // A name is never empty, so an empty row means the first column, which takes no comma.
        if (!row.isEmpty())
            row += u',';
        row += u'"';
        row += column.name();
        row += u'"';
    }
    return row;
}
