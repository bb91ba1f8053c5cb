#include "terminal/hintergrund.h"

namespace {
std::atomic<int> g_alle{0};
}  // namespace

void THintergrundAuftraege::Dazu()
{
    ++m_offen;
    ++g_alle;
}

void THintergrundAuftraege::Fertig()
{
    --m_offen;
    --g_alle;
}

void THintergrundAuftraege::Aufgegeben()
{
    g_alle -= m_offen.exchange(0);
}

bool THintergrundAuftraege::AlleRuhig()
{
    return g_alle.load() == 0;
}
