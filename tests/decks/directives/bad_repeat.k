*OUTPUT_DEBUG
"before"
~repeat
*OUTPUT_DEBUG
"body"
~end_repeat
*END
