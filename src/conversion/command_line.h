// Command-line words: SplitCommandLine, AddDefaultExtension and the option
// recognition that turns word 3 into a GroupSize.
#pragma once
