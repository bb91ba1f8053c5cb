// The service's decisions about itself: alive for systemd's watchdog, healthy for /health, and
// the address it serves HTTP on.
#include <gtest/gtest.h>

#include "ztlebenszeichen.h"
#include "ztservicehttp.h"

namespace {

// Both times are points on the same clock as the now of the tests, not durations; a bibliothekMs
// of 0 means that no library call is running. The remaining fields keep their defaults.
TZTServiceZustand State(qint64 schrittMs, qint64 bibliothekMs, bool verbunden = true)
{
    TZTServiceZustand z;
    z.Verbunden = verbunden;
    z.LetzterSchrittMs = schrittMs;
    z.BibliothekSeitMs = bibliothekMs;
    return z;
}

// Now is 100 s on the steady clock; a step may be 60 s old, a library call 600 s.
TEST(ServiceLebenszeichen, AliveWhileSteppingOrInALibraryCallWithinItsLimit)
{
    // All values are milliseconds. now lies far above both limits, so that a step time of 0 counts
    // as long past.
    const qint64 now = 100'000'000, step = 60'000, library = 600'000;
    struct Case {
        const char *name;
        qint64 schritt, bibliothek;
        bool lebt, ueberLimit;
    };
    // Both limits are inclusive: an age of exactly 60'000 passes, 60'001 does not. While a library
    // call runs, its own limit replaces that of the step: a step 500 s old is fine beside a call
    // that began 400 s ago. With neither a recent step nor a call, both results are false, since
    // no library is to blame.
    const Case cases[] = {
        {"stepped just now", now, 0, true, false},
        {"stepped exactly at the limit", now - step, 0, true, false},
        {"no step for longer", now - step - 1, 0, false, false},
        {"never stepped", 0, 0, false, false},
        {"long library call within its limit", now - 500'000, now - 400'000, true, false},
        {"library call exactly at its limit", now - 700'000, now - library, true, false},
        {"library call past its limit", now - 700'000, now - library - 1, false, true},
        {"library call just begun after a step", now - 10, now - 5, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TZTServiceZustand z = State(c.schritt, c.bibliothek);
        EXPECT_EQ(DienstLebt(z, now, step, library), c.lebt);
        EXPECT_EQ(BibliothekUeberLimit(z, now, library), c.ueberLimit);
    }
    // The argument is in seconds, the result in milliseconds and twice as long: 30 s give 60'000
    // ms.
    EXPECT_EQ(SchrittLimitMs(30), 60'000);
}

TEST(ServiceLebenszeichen, HealthSaysWhyItIsNot)
{
    const qint64 now = 100'000'000, step = 60'000, library = 600'000;
    TZTServiceZustand wartet = State(now, 0);
    wartet.Aktiv = false;
    wartet.Wartegrund = QStringLiteral("der Dienst auf halle1 bucht");
    struct Case {
        const char *name;
        TZTServiceZustand z;
        // What the check of the database reported. It decides on its own: the case that fills it
        // expects 503 although the state says connected.
        QString datenbank;
        int status;
        const char *says;
    };
    // The figures in the texts come from the ages: a step at now - 61'000 reads as 61 s. In the
    // last case the step is too old as well, at 700 s, but the text must name the library, whose
    // call has lasted 601 s against a limit of 600 s.
    const Case cases[] = {
        {"booking", State(now - 1000, 0), {}, 200, "Verbindung zur Datenbank offen"},
        {"in a long library call", State(now - 300'000, now - 290'000), {}, 200, "Verbindung zur Datenbank offen"},
        {"stand-in", wartet, {}, 200, "wartet als Ersatz und bucht nicht: der Dienst auf halle1 bucht"},
        {"database does not answer", State(now, 0), QStringLiteral("der Datenbankserver antwortet nicht"), 503,
         "Datenbank antwortet nicht: der Datenbankserver antwortet nicht"},
        {"service lost its connection", State(now, 0, false), {}, 503, "keine Verbindung zur Datenbank"},
        {"drain stuck", State(now - 61'000, 0), {}, 503, "Die Warteschlange steht: seit 61 s kein Schritt"},
        {"library past its limit", State(now - 700'000, now - 601'000), {}, 503,
         "Die Berechnungsbibliothek antwortet seit 601 s nicht (Grenze 600 s)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TGesundheit g = Gesundheit(c.z, c.datenbank, now, step, library);
        EXPECT_EQ(g.Status, c.status);
        EXPECT_TRUE(g.Text.contains(QString::fromUtf8(c.says))) << g.Text.toStdString();
    }
}

TEST(ServiceHttpAdresse, AddressAndPortOrNothing)
{
    struct Case {
        const char *text;
        const char *address;  // nullptr: refused
        quint16 port;
    };
    // Ports run from 1 to 65535. An IPv6 address needs its brackets, because in ::1:9464 the port
    // cannot be told from the address; an IPv4 address must not have them. Host names and
    // shortened addresses such as 1.2.3 are refused rather than resolved.
    const Case cases[] = {
        {"127.0.0.1:9464", "127.0.0.1", 9464},
        {"0.0.0.0:80", "0.0.0.0", 80},
        {"[::1]:9464", "::1", 9464},
        {"[::]:65535", "::", 65535},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1", nullptr, 0},
        {"::1:9464", nullptr, 0},
        {"[127.0.0.1]:9464", nullptr, 0},
        {"1.2.3:9464", nullptr, 0},
        {"300.0.0.1:9464", nullptr, 0},
        {"localhost:9464", nullptr, 0},
        {"127.0.0.1:94a", nullptr, 0},
        {":9464", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<THttpAdresse> a = HttpAdresse(QString::fromLatin1(c.text));
        // An ASSERT, because a wrongly accepted text would otherwise reach the comparison below
        // with a null c.address.
        ASSERT_EQ(a.has_value(), c.address != nullptr);
        if (a) {
            // Compared as QHostAddress, so the spelling of an address does not matter.
            EXPECT_EQ(a->Adresse, QHostAddress(QString::fromLatin1(c.address)));
            EXPECT_EQ(a->Port, c.port);
        }
    }
}

}  // namespace
