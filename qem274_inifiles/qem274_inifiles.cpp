// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "qem274u1/qem274u1.h"
#include "shell/application.h"

// The program entry.
static void qem274_inifiles()
{
    RequireDerivedFormResource = true;
    Application->Scaled = true;
    Application->Initialize();
    Application->CreateForm(qem274f1);
    Application->Run();
}

int main(int argc, char **argv)
{
    shell::RunProgram(argc, argv, qem274_inifiles);
}
