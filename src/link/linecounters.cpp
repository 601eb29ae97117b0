#include "linecounters.h"

QList<int> grownLineErrors(const LineErrorCounts &before, const LineErrorCounts &now)
{
    struct Kind
    {
        quint32 LineErrorCounts::*count;
        int code;
    };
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
