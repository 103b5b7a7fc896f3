"""The window fits its screen: with twice the scale on a 1920×1080 screen (a
960×540 work area in the toolkit's pixels) neither the first size nor the
minimum puts the frame, and with it the title bar's buttons, off the screen."""

import re

from quorvel_e2e import QuorvelTestCase


class ScaledScreenTest(QuorvelTestCase):
    def test_default_and_minimum_sizes_fit_the_work_area_at_scale_2(self):
        run, w = self.start_app(env={"GDK_SCALE": "2"})
        g = self.x.geometry(w)
        left, right, top, bottom = self.x.frame_extents(w)
        frame = (g.x - left, g.y - top, g.width + left + right, g.height + top + bottom)
        self.assertGreaterEqual(frame[0], 0, f"frame {frame}")
        self.assertGreaterEqual(frame[1], 0, f"frame {frame}")
        self.assertLessEqual(frame[0] + frame[2], self.x.width, f"frame {frame}")
        self.assertLessEqual(frame[1] + frame[3], self.x.height, f"frame {frame}")
        # Scaled, not shrunk to nothing: more than half the screen.
        self.assertGreater(g.width, self.x.width // 2, f"client area {g}")

        hints = self.x.run("xprop", "-id", str(w), "WM_NORMAL_HINTS").stdout
        minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
        self.assertIsNotNone(minimum, hints)
        self.assertLessEqual(int(minimum.group(1)) + left + right, self.x.width, hints)
        self.assertLessEqual(int(minimum.group(2)) + top + bottom, self.x.height, hints)
