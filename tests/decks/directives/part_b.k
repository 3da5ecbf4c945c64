*OUTPUT_DEBUG
"inside part b"
