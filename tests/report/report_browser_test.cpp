// The comparison's HTML report opened in a real browser, headless chromium: the summary's
// figures are on the page, every picture loads, the screenshot shows the difference picture
// ringing the one changed spot, and the page asks for nothing outside its folder.

#include "RunFolder.h"
#include "Subprocess.h"
#include "host/app/ExitStatus.h"
#include "host/outputs/PixelCompare.h"
#include "host/render/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A page beside the report that opens it in a frame and, once it has loaded, writes what the
// browser made of it into its own text: each picture's resolved address and width in pixels,
// every address any element or style of the page points at, every resource the page fetched
// over the network, and the summary's figures. File pages may read each other only with
// --allow-file-access-from-files; the report itself runs no script.
constexpr const char* kInspector = R"html(<!DOCTYPE html>
<html><body><pre id="out">not loaded</pre>
<iframe id="report" src="report/index.html" width="1200" height="900"></iframe>
<script>
document.getElementById('report').addEventListener('load', () => {
  const w = document.getElementById('report').contentWindow;
  const d = w.document;
  const lines = ['base ' + new URL('.', d.baseURI).href];
  for (const img of d.images) {
    lines.push('image ' + img.currentSrc + ' ' + (img.complete ? img.naturalWidth : -1));
  }
  const urlOf = /url\(\s*['"]?([^'")]*)/g;
  for (const el of d.querySelectorAll('*')) {
    for (const name of ['src', 'href', 'srcset', 'poster', 'data', 'action', 'xlink:href']) {
      const value = el.getAttribute(name);
      if (value !== null) lines.push('address ' + new URL(value, d.baseURI).href);
    }
    const style = w.getComputedStyle(el);
    for (const property of ['background-image', 'list-style-image', 'border-image-source',
                            'mask-image', 'cursor', 'content']) {
      for (const m of style.getPropertyValue(property).matchAll(urlOf)) {
        lines.push('address ' + new URL(m[1], d.baseURI).href);
      }
    }
  }
  for (const e of w.performance.getEntriesByType('resource')) lines.push('fetched ' + e.name);
  for (const id of ['frames-compared', 'frames-differing', 'frames-calls', 'frames-pixels']) {
    const el = d.getElementById(id);
    lines.push('figure ' + id + ' ' + (el ? el.textContent : 'missing'));
  }
  document.getElementById('out').textContent = lines.join('\n');
});
</script></body></html>
)html";

std::string Chromium(const std::string& arguments) {
    // No background traffic of the browser's own, so that only the page's requests show.
    return CaptureOutput(std::string(TACTORA_CHROMIUM) +
                         " --headless --no-sandbox --disable-gpu --no-first-run"
                         " --disable-background-networking --disable-component-update"
                         " --disable-sync --hide-scrollbars --virtual-time-budget=10000 " +
                         arguments + " 2>/dev/null");
}

std::string Unescape(std::string text) {
    for (const auto& [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"},
                                   std::pair{"&quot;", "\""}, std::pair{"&amp;", "&"}}) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) {
            text.replace(at, std::string(from).size(), to);
        }
    }
    return text;
}

class ReportInBrowser : public RunFolder {
protected:
    // The probe against its build whose pixels differ in frame 5 (a box moved by half a pixel
    // at x = 1000, y = 500 of a 1280 x 720 canvas).
    void SetUp() override {
        RunFolder::SetUp();
        ASSERT_EQ(
            run({"--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin", TACTORA_PROBE_PIXELS_PATH,
                 "--frames", "0:29", "--report", (dir / "report").string()}),
            host::app::kExitDiffers)
            << err.str();
    }
};

TEST_F(ReportInBrowser, FiguresPicturesAndAddressesAsTheBrowserSeesThem) {
    write("inspect.html", kInspector);
    const std::string dom = Chromium("--allow-file-access-from-files --dump-dom file://" +
                                     (dir / "inspect.html").string());
    const auto start = dom.find("<pre id=\"out\">");
    ASSERT_NE(start, std::string::npos) << dom;
    std::istringstream lines(Unescape(dom.substr(start + 14, dom.find("</pre>") - start - 14)));
    std::string base;
    std::map<std::string, std::string> figures;
    std::vector<std::string> images, addresses, fetched;
    for (std::string line; std::getline(lines, line);) {
        const std::string kind = line.substr(0, line.find(' '));
        const std::string rest = line.substr(kind.size() + 1);
        if (kind == "base") {
            base = rest;
        } else if (kind == "image") {
            images.push_back(rest);
            EXPECT_NE(rest.substr(rest.rfind(' ') + 1), "0") << "does not load: " << rest;
            EXPECT_NE(rest.substr(rest.rfind(' ') + 1), "-1") << "still loading: " << rest;
            addresses.push_back(rest.substr(0, rest.rfind(' ')));
        } else if (kind == "address") {
            addresses.push_back(rest);
        } else if (kind == "fetched") {
            fetched.push_back(rest);
        } else if (kind == "figure") {
            figures[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        } else {
            ADD_FAILURE() << "the inspector did not finish: " << line;
        }
    }
    ASSERT_EQ(base, "file://" + (dir / "report").string() + "/");
    EXPECT_EQ(figures["frames-compared"], "30");
    EXPECT_EQ(figures["frames-differing"], "1");
    EXPECT_EQ(figures["frames-calls"], "0");
    EXPECT_EQ(figures["frames-pixels"], "1");
    EXPECT_EQ(images.size(), 3u); // frame 5: baseline, candidate, difference
    EXPECT_FALSE(addresses.empty());
    for (const std::string& address : addresses) {
        EXPECT_EQ(address.rfind(base, 0), 0u) << "outside the report's folder: " << address;
        EXPECT_EQ(address.find("/../"), std::string::npos) << address;
    }
    EXPECT_TRUE(fetched.empty()) << "fetched over the network: " << fetched.front();
}

// Where the difference picture is on the screenshot (its frame has a colour of its own), and
// that it rings the changed spot where the candidate moved the box.
TEST_F(ReportInBrowser, TheScreenshotShowsTheDifferenceWhereTheBoxMoved) {
    const fs::path shot = dir / "shot.png";
    Chromium("--window-size=1200,1400 --screenshot=" + shot.string() + " file://" +
             (dir / "report" / "index.html").string());
    ASSERT_TRUE(fs::exists(shot)) << "no screenshot";
    const host::render::Image image = host::render::Image::ReadPng(shot);
    // The difference picture's frame: 3 pixels of #00a8ff around it.
    int left = image.Width(), top = image.Height(), right = -1, bottom = -1;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const auto p = image.Pixel(x, y);
            if (p[0] == 0x00 && p[1] == 0xa8 && p[2] == 0xff) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GT(right, left + 60) << "the difference picture is not on the screenshot";
    const double inner = right - left + 1 - 6;
    const double scale = inner / 1280.0;
    const int expectedX = left + 3 + static_cast<int>(1000.5 * scale);
    const int expectedY = top + 3 + static_cast<int>(500.5 * scale);
    // Near the spot the ring's yellow (or the magenta of the pixel) shows; far from it, only
    // the dimmed grey of the baseline does.
    auto marked = [&image](int x, int y) {
        const auto p = image.Pixel(x, y);
        const bool ring = p[0] > 200 && p[1] > 150 && p[2] < 80;    // yellow
        const bool changed = p[0] > 200 && p[1] < 60 && p[2] > 200; // magenta
        return ring || changed;
    };
    int near = 0, elsewhere = 0;
    for (int y = top + 3; y <= bottom - 3; ++y) {
        for (int x = left + 3; x <= right - 3; ++x) {
            if (!marked(x, y)) {
                continue;
            }
            (std::abs(x - expectedX) <= 6 && std::abs(y - expectedY) <= 6 ? near : elsewhere)++;
        }
    }
    EXPECT_GE(near, 4) << "nothing marked near " << expectedX << ", " << expectedY;
    EXPECT_EQ(elsewhere, 0) << "marks away from the change";
}

} // namespace
