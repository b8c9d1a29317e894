/*
 * Draws a one-line bar on standard error, redrawn in place by a carriage return, only when
 * standard error is a terminal. The caller passes the count done to show, then calls finish once
 * to draw the full bar and end the line.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <iostream>
#include <unistd.h>

// A bar on standard error while it is a terminal: files done, time left.
class Progress
{
public:
    explicit Progress(size_t files) : total(files), shown(isatty(STDERR_FILENO) != 0) {}

    void show(size_t done)
    {
        if (!shown || done == last)
            return;
        last = done;
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // The bar is 30 wide: 5 of 20 done fills 150 / 20 = 7 cells.
        const int width = 30, filled = static_cast<int>(width * done / total);
        juce::String line = "\r[" + juce::String::repeatedString("#", filled) +
                            juce::String::repeatedString(".", width - filled) + "] " + juce::String(done) +
                            "/" + juce::String(total) + " files";
        // Time left is the mean time per file times those remaining: 10 s for 4 of 12 gives 20 s.
        if (done > 0 && done < total)
            line << ", "
                 << juce::String(juce::roundToInt(elapsed / static_cast<double>(done) *
                                                  static_cast<double>(total - done)))
                 << " s left";
        std::cerr << line << "   " << std::flush;
    }

    void finish()
    {
        show(total);
        if (shown)
            std::cerr << "\n";
    }

private:
    // last starts at the largest size_t, so the first call draws even for 0 done.
    size_t total, last = ~size_t{0};
    bool shown;
    double start = juce::Time::getMillisecondCounterHiRes();
};
