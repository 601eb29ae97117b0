// The settings read-out: the instrument's reply to "gc" (its echo included) through the read-out
// loop receiveSettings and the line parser parseConditionLine, over the scripted serial control.
// The parser also gets every line of the input directly, beyond the loop's limit of 26 lines.
//
// Input: the bytes the instrument sends after "gc" and CR.

#include "linkrig.h"

#include "core/records.h"
#include "link/conditionline.h"

namespace {

const QString kUnset = QStringLiteral("unset");

// What the parser stores is a value between commas with the blanks dropped, from a line without
// the control characters the loop drops.
void checkValues(const Condition &cond, bool loopDropsControls)
{
    for (const ConditionField &field : kConditionFields) {
        const QString &value = cond.*field.member;
        FUZZ_CHECK(!value.contains(u' ') && !value.contains(u','));
        FUZZ_CHECK(value.size() <= TextFileReader::kMaxLineChars);
        if (loopDropsControls)
            for (const QChar c : value)
                FUZZ_CHECK(c.unicode() >= 16);
    }
    // The read-out never sets the options that only environment files carry.
    for (QString Condition::*option :
         {&Condition::RDX, &Condition::CTPERMIT, &Condition::ZN, &Condition::SPX, &Condition::WTX})
        FUZZ_CHECK(cond.*option == kUnset);
}

Condition unsetCondition()
{
    Condition cond;
    for (const ConditionField &field : kConditionFields)
        cond.*field.member = kUnset;
    return cond;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);

    fuzz::LinkRig rig{QString()};
    rig.state.cond = unsetCondition();
    rig.answer(QStringLiteral("gc"), bytes);
    const Outcome outcome = rig.link.readSettings();
    checkValues(rig.state.cond, true);
    FUZZ_CHECK(rig.status.text() == QLatin1String("Ready"));
    FUZZ_CHECK(rig.prompts.messages == 0);
    if (rig.dspSetCalls == 0) {
        FUZZ_CHECK(outcome.text == QStringLiteral("測定器設定の受信 通信タイムアウト") ||
                   outcome.text == QStringLiteral("測定器設定の受信 通信エラー"));
    } else {
        // Success needs the line "O" (the loop drops control characters but CR).
        QByteArray kept = bytes;
        kept.removeIf([](char c) { return uchar(c) < 16 && c != '\r'; });
        FUZZ_CHECK(rig.dspSetCalls == 1 && kept.contains("O\r"));
    }

    Condition direct = unsetCondition();
    for (const QString &line : Cp932::decode(bytes).split(u'\r'))
        parseConditionLine(direct, line);
    checkValues(direct, false);
    return 0;
}
