// The command-line converter, apart from its entry point so that tests can run it.
#pragma once

#include "convert/guidelines.h"
#include "convert/timecode.h"
#include "platform/code_page.h"
#include "platform/cstring.h"

#include <cstdio>
#include <string>
#include <vector>

struct CCliOptions {
    bool bVerbose = false;
    bool bEnterFolderLinks = true; // false: -P, links to folders inside a PATH are not entered
    bool bDryRun = false;
    bool bStrict = false; // warnings count as failures
    CFrameRate frameRate; // dPerSecond 0: none given
    TimecodeKind timecode = TimecodeKind::Clock;
    CTimeOffset offset;   // --offset, as given
    bool bJson = false;   // the report as JSON Lines
    CString strOutputDir; // -o: where the .vtt files go; empty: beside their lists
    // The code page of 8-bit lines that are not UTF-8; nullptr: Windows-1252, the default.
    const CCodePage* pCodePage = nullptr;
    CGuidelines guidelines; // --guidelines and the limits: each cue checked against them
    bool bHelp = false;
    bool bVersion = false;
    std::vector<CString> paths; // "-" stands for standard input
};

// args[0] is the program. 0 when the arguments are usable, 2 with error set when they are not.
int ParseCliArguments(const std::vector<CString>& args, CCliOptions& options, std::string& error);

// Runs the converter: reports to out, failures to err, progress to err when bTerminal. Returns the
// exit status: 0 all converted, 1 something could not be, 2 usage error.
int RunCli(const std::vector<CString>& args, std::FILE* out, std::FILE* err, bool bTerminal);
