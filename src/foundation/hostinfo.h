#pragma once
#include <QString>

// What the platform tells about the program and the machine it runs on.
QString ProgramFilePath();   // full path of the running program file
QString LoggedOnUserName();  // the operating system's user name of this session
QString ComputerName();      // this machine's host name
// What tells this run of the machine from the next (Linux: the kernel's boot id); a steady clock
// counts from it. Empty when the system does not tell.
QString BootId();
qint64 SteadyClockMs();  // the steady clock (CLOCK_MONOTONIC on Linux), counted from the boot
// The client computer of a remote session: the host of a remote X display or of an SSH session;
// empty on a local console.
QString TerminalClientName();
// Pure part of TerminalClientName, for tests: DISPLAY and SSH_CLIENT/SSH_CONNECTION values.
QString RemoteClientFromEnvironment(const QString &display, const QString &sshClient, const QString &sshConnection);
