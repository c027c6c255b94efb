#pragma once

#include "job/job_services.h"
#include "platform/shell_open.h"

// What the main window asks of the machine beyond files and processes: the install job's services
// and the desktop's shell. The defaults are the real services; tests put in their own so that no
// browser opens, and to choose what the network and the disk look like. The job's clock is always
// the window host's, so that a test moving the host's clock moves the job's.
struct MainWndServices : JobServices {
    platform::ShellOpener shellOpen = platform::shellOpen;
};
