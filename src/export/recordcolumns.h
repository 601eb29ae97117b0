#pragma once

#include <QString>
#include <QStringView>

#include <array>

// What a field of a record is, so the viewer and the GIS exports can find the date, the position
// and the values without counting columns.
enum class ColumnRole {
    Number,
    Id,
    Date,
    Time,
    Sensor,
    Output,
    Latitude,
    NorthSouth,
    Longitude,
    EastWest,
    Altitude,
    SunElevation,
    Growth,
    LeafColour,
    Formula,
    Samples,
    System,
};

struct RecordColumn
{
    // The column name of the CSV export.
    const char16_t *heading;
    ColumnRole role;
    // Read as a number where it reads as one (sorting, plotting, GeoJSON numbers).
    bool numeric;

    QStringView name() const { return QStringView(heading); }
};

// The fields of a record in DL.dat order; the one copy that the exports, the viewer and the GIS
// exports take their headings and field numbers from.
inline constexpr std::array<RecordColumn, 24> kRecordColumns{{
    {u"No.", ColumnRole::Number, true},
    {u"ID", ColumnRole::Id, false},
    {u"日付", ColumnRole::Date, false},
    {u"時刻", ColumnRole::Time, false},
    {u"上1", ColumnRole::Sensor, true},
    {u"下1", ColumnRole::Sensor, true},
    {u"上2", ColumnRole::Sensor, true},
    {u"下2", ColumnRole::Sensor, true},
    {u"上3", ColumnRole::Sensor, true},
    {u"下3", ColumnRole::Sensor, true},
    {u"出力値1", ColumnRole::Output, true},
    {u"出力値2", ColumnRole::Output, true},
    {u"出力値3", ColumnRole::Output, true},
    {u"緯度", ColumnRole::Latitude, true},
    {u"南北", ColumnRole::NorthSouth, false},
    {u"経度", ColumnRole::Longitude, true},
    {u"東西", ColumnRole::EastWest, false},
    {u"高さ", ColumnRole::Altitude, true},
    {u"太陽高度角", ColumnRole::SunElevation, true},
    {u"生育量G", ColumnRole::Growth, true},
    {u"葉色値L", ColumnRole::LeafColour, true},
    {u"演算式", ColumnRole::Formula, false},
    {u"データ数", ColumnRole::Samples, true},
    {u"System", ColumnRole::System, false},
}};

constexpr int kRecordColumnCount = static_cast<int>(kRecordColumns.size());

// The field number (0-based) of the first column with this role.
constexpr int columnOf(ColumnRole role)
{
    for (int i = 0; i < kRecordColumnCount; ++i)
        if (kRecordColumns[i].role == role)
            return i;
    return -1;
}

// The CSV export's heading row: every name in double quotes, separated by commas.
QString csvHeadingRow();
