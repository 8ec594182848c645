// The rered program's commands; each returns the process exit status.
#pragma once

int RunInfo(int argc, char **argv);
int RunPlay(int argc, char **argv);
int RunRender(int argc, char **argv);
int RunDevices(int argc, char **argv);
int RunSend(int argc, char **argv);
