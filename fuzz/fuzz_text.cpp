// The fixed-width text export of DL.dat, over streams as the export frame hands them in. Every
// record line must be laid out in the column widths: the non-empty fields in order, each at the
// left of a column of 8 characters (up to 7 characters), of 12 (8 to 12) or of its own length
// (longer ones are kept whole), 23 columns in all.
//
// Input: the bytes of DL.dat.

#include "downloadfile.h"

#include "core/appstate.h"
#include "export/dlconvert.h"
#include "files/cp932.h"

namespace {

const QByteArray kHeading(
    "S/N     ID      DATE        TIME         UP-G   DN-G    UP-R    DN-R     UP-IR  DN-IR    G  "
    "         R           IR         LAT      NorS       LON      EorW       ALT     SUN-ALT "
    "G[NVDI] L[COLOR] CALC SMPL-N  SYS.PARA");

QString laidOut(const QString &line)
{
    QStringList fields = line.split(u'\t', Qt::SkipEmptyParts);
    QString row;
    for (qsizetype slot = 0; slot < 23; ++slot) {
        const QString field = slot < fields.size() ? fields.at(slot) : QString();
        const qsizetype width = field.size() < 8 ? 8 : qMax<qsizetype>(12, field.size());
        row += field.leftJustified(width, u' ');
    }
    return row;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    FUZZ_CHECK(kHeading.size() == 218);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray dlDat = fuzz::bytesOf(data, size);
    AppState state{QString()};
    state.fillFormulaNames();

    const QByteArray output = fuzz::convertDownload(dlDat, state.formulaNames, convertToText);

    QStringList preamble;
    const QList<fuzz::DownloadLine> layout = fuzz::downloadLayout(dlDat, &preamble);
    const QList<QByteArray> lines = fuzz::outputLines(output);
    FUZZ_CHECK(lines.size() == layout.size() + 1);
    for (qsizetype i = 0; i < layout.size(); ++i) {
        const fuzz::DownloadLine &line = layout.at(i);
        switch (line.kind) {
        case fuzz::DownloadLine::Preamble:
            FUZZ_CHECK(lines.at(i) == Cp932::encode(line.text));
            break;
        case fuzz::DownloadLine::Heading:
            FUZZ_CHECK(lines.at(i) == kHeading);
            break;
        case fuzz::DownloadLine::Record: {
            const QString expected = laidOut(line.text);
            FUZZ_CHECK(expected.size() >= 23 * 8);
            FUZZ_CHECK(lines.at(i) == Cp932::encode(expected));
            break;
        }
        }
    }
    FUZZ_CHECK(lines.last().startsWith(Cp932::encode(state.formulaNames[0])));
    FUZZ_CHECK(lines.last().endsWith(", "));
    return 0;
}
