"""What the Python tests, benchmarks and tools share: a virtual X server of
their own (xvfb), the test-case base with work folders and picture
comparisons (case), running the desktop program (desktop) and picture files
(pictures). The model of what the programs must do is ../model.py."""
