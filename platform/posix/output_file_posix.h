// What only the POSIX COutputFile has.
#pragma once

// true (the default): outputs are written to anonymous files where the file system allows. false:
// always to a hidden named temporary file, as on file systems that refuse anonymous files; for tests.
void AllowAnonymousOutputFiles(bool bAllowed);
