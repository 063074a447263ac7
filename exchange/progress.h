#pragma once
// Progress of a long exchange operation (a ministry package over many
// organisations), told to whoever shows it. A command runs to its end: there is
// no way to cancel, only to watch.
#include <QString>

#include <utility>

namespace qira::exchange {

class Progress {
public:
    virtual ~Progress() = default;
    // A stage begins: total steps (0 when unknown) and what is being done.
    virtual void begin(int total, const QString &text) = 0;
    // done of total steps are finished; text names the current one.
    virtual void step(int done, const QString &text) = 0;
    // The operation is over (finished or refused).
    virtual void end() = 0;
};

// Calls end() when it goes out of scope, so a refusal never leaves the display up.
class ProgressScope {
public:
    explicit ProgressScope(Progress *p) : m_p(p) {}
    ~ProgressScope() { end(); }
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;
    void begin(int total, const QString &text) const
    {
        if (m_p)
            m_p->begin(total, text);
    }
    void step(int done, const QString &text) const
    {
        if (m_p)
            m_p->step(done, text);
    }
    // Ends the display now, before a message, so the message never stands over a
    // progress window that no longer moves. Later calls do nothing.
    void end()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->end();
    }

private:
    Progress *m_p;
};

} // namespace qira::exchange
