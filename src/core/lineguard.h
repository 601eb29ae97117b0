#pragma once

// Waits process window events, so a click can arrive inside a running serial operation. Every
// operation that uses the line (or DL.dat, which a download writes) takes this guard first; a
// second start while one runs is refused without side effects.
class LineGuard
{
  public:
    explicit LineGuard(bool &busy) : m_busy(busy), m_owns(!busy) { m_busy = true; }
    ~LineGuard()
    {
        if (m_owns)
            m_busy = false;
    }
    LineGuard(const LineGuard &) = delete;
    LineGuard &operator=(const LineGuard &) = delete;

    // False when another operation already holds the line: the caller must return at once.
    bool acquired() const { return m_owns; }

  private:
    bool &m_busy;
    bool m_owns;
};
