#pragma once

#include <QImage>
#include <QString>

#include <memory>

// Longitudes and latitudes (WGS 84) of a box.
struct LonLatBox
{
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
    bool isEmpty() const { return !(east > west && north > south); }
};

// A georeferenced image (a drone orthomosaic as GeoTIFF, in any coordinate system GDAL knows) as
// the map's background. Each render warps only the part in view to longitude and latitude, from
// the overview level that fits the view's scale, so a large image opens at once and memory stays
// bounded whatever the image's size.
class GeoRaster
{
  public:
    // Nullptr with a message for the user when GDAL cannot read the file or it has no place on
    // the Earth (no geotransform or no coordinate system).
    static std::unique_ptr<GeoRaster> open(const QString &path, QString *error);
    ~GeoRaster();
    GeoRaster(const GeoRaster &) = delete;
    GeoRaster &operator=(const GeoRaster &) = delete;

    QString path() const { return m_path; }
    // Where the image lies.
    LonLatBox bounds() const { return m_bounds; }
    // The image over the box, size pixels, in equal steps of longitude and latitude; transparent
    // where the image does not reach.
    QImage render(const LonLatBox &box, QSize size) const;

  private:
    GeoRaster() = default;

    QString m_path;
    void *m_dataset = nullptr;
    // The file, when m_dataset is a virtual dataset over it.
    void *m_file = nullptr;
    LonLatBox m_bounds;
    int m_colourBands = 0;
};
