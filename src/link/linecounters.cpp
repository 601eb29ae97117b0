/*
 * Turns changes in a driver's line-error totals into the serial control's event codes, and event
 * codes into their display texts. Both functions scan small fixed tables in order, so the order of
 * the table rows sets the order of the returned codes.
 */
#include "linecounters.h"

QList<int> grownLineErrors(const LineErrorCounts &before, const LineErrorCounts &now)
{
    struct Kind
    {
        quint32 LineErrorCounts::*count;
        int code;
    };
    // For example, breaks going from 3 to 5 and parity from 0 to 1 give {1001, 1009}: one code per
    // kind, in this row order.
    static constexpr Kind kKinds[] = {
        {&LineErrorCounts::breaks, LineErrorCode::Break},
        {&LineErrorCounts::framing, LineErrorCode::Framing},
        {&LineErrorCounts::overrun, LineErrorCode::Overrun},
        {&LineErrorCounts::bufferOverflow, LineErrorCode::BufferOverflow},
        {&LineErrorCounts::parity, LineErrorCode::Parity},
    };
    QList<int> codes;
    // The totals only ever grow, so any change is growth, a wrap past the top included.
    for (const Kind &kind : kKinds)
        if (now.*kind.count != before.*kind.count)
            codes.append(kind.code);
    return codes;
}

const char *lineErrorText(int code)
{
    struct Text
    {
        int code;
        const char *text;
    };
    static constexpr Text kTexts[] = {
        {1001, "Break signal detected"},   {1007, "CD timeout detected"},
        {1002, "CTS timeout detected"},    {1011, "DCB get error detected"},
        {1003, "DSR timeout detected"},    {1004, "Framing error detected"},
        {1006, "Over run error detected"}, {1008, "Receive buffer overflow detected"},
        {1009, "Parity error detected"},   {1010, "Transfer buffer full error detected"},
    };
    for (const Text &t : kTexts)
        if (t.code == code)
            return t.text;
    // Codes outside the table, such as 0, get null.
    return nullptr;
}
