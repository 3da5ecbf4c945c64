*OUTPUT_DEBUG
"inside part a"
