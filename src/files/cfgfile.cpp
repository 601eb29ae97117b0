#include "cfgfile.h"

#include "core/blanks.h"
#include "files/commfile.h"
#include "files/fileerror.h"
#include "files/outputfile.h"
#include "files/textfile.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// One line of the environment file: a comment written as it stands, or a key whose line is the
// key, " = " and the field's text.
struct LayoutLine
{
    const char16_t *text;
    QString CommSettings::*comm = nullptr;
    QString Condition::*cond = nullptr;
};

using C = Condition;
using M = CommSettings;

// The trailing blanks of the comment lines are part of the layout: a file saved by this program
// must stay byte for byte what the earlier versions wrote.
const std::array<LayoutLine, 78> kLayout{{
    {u";_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/"},
    {u";       Tevra 環境設定ファイル"},
    {u";_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/_/"},
    {u";"},
    {u";[通信設定]  "},
    {u";[ポート番号]  "},
    {u"PTN", &M::PTN},
    {u";[通信速度]  "},
    {u"DTV", &M::DTV},
    {u";[パリティチェック]  "},
    {u"PCK", &M::PCK},
    {u";[データビット長]  "},
    {u"DBL", &M::DBL},
    {u";[ストップビット長]  "},
    {u"SBL", &M::SBL},
    {u";[フロー制御]  "},
    {u"FLO", &M::FLO},
    {u";[装置番号]  "},
    {u"SN", nullptr, &C::SN},
    {u";[日付]  "},
    {u"SD", nullptr, &C::SD},
    {u";[時刻]  "},
    {u"ST", nullptr, &C::ST},
    {u";[現在位置]緯度,経度  "},
    {u"SP1", nullptr, &C::SP1},
    {u"SP2", nullptr, &C::SP2},
    // The unbalanced bracket and the single trailing blank are the designed line: odd on purpose.
    {u";[経時補正][太陽位置計算の有無] [自動露光モード]平均化モードで起動] "},
    {u"RE", nullptr, &C::RE},
    {u"CS", nullptr, &C::CS},
    {u"AI", nullptr, &C::AI},
    {u"SM", nullptr, &C::SM},
    {u";[平均化回数]  "},
    {u"AV", nullptr, &C::AV},
    {u";[連続モードの設定] 実行間隔,実行回数 "},
    {u"CM1", nullptr, &C::CM1},
    {u"CM2", nullptr, &C::CM2},
    {u";[白色校正係数]  "},
    {u"WT1", nullptr, &C::WT1},
    {u"WT2", nullptr, &C::WT2},
    {u"WT3", nullptr, &C::WT3},
    {u";[センサーオフセット]  "},
    {u"DU1", nullptr, &C::DU1},
    {u"DU2", nullptr, &C::DU2},
    {u"DU3", nullptr, &C::DU3},
    {u"DD1", nullptr, &C::DD1},
    {u"DD2", nullptr, &C::DD2},
    {u"DD3", nullptr, &C::DD3},
    {u";[センサーゲイン]  "},
    {u"GN1", nullptr, &C::GN1},
    {u"GN2", nullptr, &C::GN2},
    {u"GN3", nullptr, &C::GN3},
    {u"GN4", nullptr, &C::GN4},
    {u"GN5", nullptr, &C::GN5},
    {u"GN6", nullptr, &C::GN6},
    {u";[オートパワーオフ時間]  "},
    {u"AP", nullptr, &C::AP},
    {u";[安定化係数]  "},
    {u"LP", nullptr, &C::LP},
    {u";[測定下限レベル]  "},
    {u"LV", nullptr, &C::LV},
    {u";[自動露光モードのしきい値]  "},
    {u"TH", nullptr, &C::TH},
    {u";[R値-照度読み替え乗数]  "},
    {u"LX", nullptr, &C::LX},
    {u";[限界低照度]  "},
    {u"LL", nullptr, &C::LL},
    {u";[限界低高度]  "},
    {u"LA", nullptr, &C::LA},
    {u";[ローバッテリー表示のしきい値]  "},
    {u"LB", nullptr, &C::LB},
    {u";[Ｇ　演算式番号]  "},
    {u"CA", nullptr, &C::CA},
    {u";_/_/オプション_/_/_/_/_/_/_/_/  "},
    {u"RDX", nullptr, &C::RDX},
    {u"CTPERMIT", nullptr, &C::CTPERMIT},
    {u"ZN", nullptr, &C::ZN},
    {u"SPX", nullptr, &C::SPX},
    {u"WTX", nullptr, &C::WTX},
}};

} // namespace

void parseCfgLine(Condition &cond, const QString &line)
{
    const qsizetype equals = line.indexOf(u'=');
    // The key is gathered in place: a string grown a character at a time cost more than the rest
    // of reading the file. A key longer than every known one names none of them.
    constexpr size_t kLongestKey = 8;
    static_assert(std::all_of(kConditionFields.begin(), kConditionFields.end(),
                              [](const ConditionField &field) {
                                  return std::char_traits<char>::length(field.key) <= kLongestKey;
                              }));
    std::array<char16_t, kLongestKey> key;
    size_t length = 0;
    for (const QChar c : QStringView(line).first(equals < 0 ? line.size() : equals)) {
        if (c == u' ')
            continue;
        if (length == key.size())
            return;
        key[length++] = c.unicode();
    }
    const QStringView name(key.data(), qsizetype(length));
    for (const ConditionField &field : kConditionFields) {
        if (name == QLatin1StringView(field.key)) {
            cond.*field.member = equals < 0 ? QString() : trimBlanks(line.mid(equals + 1));
            return;
        }
    }
}

Outcome readCfgFile(Condition &cond, Prompts &prompts, const QString &path, const QString &message)
{
    return readSettingsFile(prompts, path, message,
                            [&cond](const QString &line) { parseCfgLine(cond, line); });
}

void writeRecord(TextFileWriter &out, const CommSettings &comm, const Condition &cond)
{
    for (const LayoutLine &line : kLayout) {
        const QStringView text(line.text);
        if (!line.comm && !line.cond) {
            out.writeLine(text);
            continue;
        }
        // Written in pieces rather than joined first: the key and " = " are ASCII, and code page
        // 932 writes a character differently only right after a lead byte standing alone, so the
        // value's bytes are those it has within the whole line.
        out.write(text);
        out.write(u" = ");
        out.writeLine(line.comm ? comm.*line.comm : cond.*line.cond);
    }
}

int saveCfgFile(const QString &path, const CommSettings &comm, const Condition &cond,
                const std::function<void()> &afterOpen)
{
    // A folder where the user may rewrite the file but not create one (a shared program folder,
    // say) has no room for the temporary file: OutputFile writes the file in place there.
    OutputFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorNumber();
    if (afterOpen)
        afterOpen();
    bool written = false;
    {
        TextFileWriter out(file);
        writeRecord(out, comm, cond);
        written = out.flush();
    }
    if (!written || !file.commit())
        return FileError::PathFileAccess;
    return 0;
}
