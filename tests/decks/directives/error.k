*PARAMETER
limit = 3
~if [%limit > 2]
*OUTPUT_ERROR
"limit [%limit] is too large"
~else
*OUTPUT_DEBUG
"limit accepted"
~end_if
*END
