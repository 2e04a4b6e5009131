// Placeholder; the stage lands in its own commit.
