#pragma once
// The terminal's window with the services it needs, started as the program entry does (the
// calculation library the build made); needs STECH_BINARY_DIR.
#include <QPointer>
#include <QStringList>
#include <memory>

#include "foundation/basisdef.h"
#include "windowcontrols.h"
#include "terminal/ui/ztstechkonsole.h"
#include "timedata/tstool.h"
#include "timedata/ztberechnung.h"
#include "timedata/zttools.h"

class BenchTerminalWindow
{
public:
    BenchTerminalWindow() { m_berechnung.SetProgramDir(QStringLiteral(STECH_BINARY_DIR "/bin")); }
    ~BenchTerminalWindow() { Close(); }
    BenchTerminalWindow(const BenchTerminalWindow &) = delete;
    BenchTerminalWindow &operator=(const BenchTerminalWindow &) = delete;

    // Window and data modules, the first show and what it started.
    TZTStechkonsole *Start(const QStringList &args = {QStringLiteral("stechkonsole")})
    {
        Close();
        m_tools = std::make_unique<TZTTools>(m_berechnung);
        m_tool = std::make_unique<TsTool>();
        TZTContext context;
        context.Tools = m_tools.get();
        context.Tool = m_tool.get();
        context.Berechnung = &m_berechnung;
        m_window = new TZTStechkonsole(context);
        m_window->SetArguments(args);
        m_window->show();
        ProcessEvents();
        return m_window;
    }
    // Closed as "Schließen" does; the data module unloads the library.
    void Close()
    {
        if (m_window) {
            m_window->close();
            delete m_window.data();
        }
        m_tools.reset();
        m_tool.reset();
        BasisDef.SetDefaultDatabase(nullptr);
    }
    TZTStechkonsole *Window() const { return m_window; }

private:
    TZTBerechnung m_berechnung;  // outlives the window and the data module that unloads it
    std::unique_ptr<TZTTools> m_tools;
    std::unique_ptr<TsTool> m_tool;
    QPointer<TZTStechkonsole> m_window;
};
