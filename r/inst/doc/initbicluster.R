## ----setup, include = FALSE---------------------------------------------------
knitr::opts_chunk$set(collapse = TRUE, comment = "#>", fig.width = 7, fig.height = 3.5)

## -----------------------------------------------------------------------------
library(initbicluster)
set.seed(1)
data <- matrix(rnorm(2000 * 60), nrow = 2000)

## -----------------------------------------------------------------------------
x <- draw_biclusters(nrow(data), ncol(data), 50, 10, 150, seed = 4)
x
summary(x)
head(lengths(x))
x[[1]][1:10]

## -----------------------------------------------------------------------------
residue <- function(data, rows) {
  block <- data[rows, , drop = FALSE]
  r <- block - rowMeans(block) - rep(colMeans(block), each = nrow(block)) + mean(block)
  mean(r^2)
}
score <- function(seed) {
  x <- draw_biclusters(nrow(data), ncol(data), 50, 10, 150, seed = seed)
  mean(vapply(x, residue, numeric(1), data = data))
}
scores <- vapply(0:19, score, numeric(1))
best_seed <- (0:19)[which.min(scores)]
best_seed
range(scores)

## -----------------------------------------------------------------------------
best <- draw_biclusters(nrow(data), ncol(data), 50, 10, 150, seed = best_seed)
each <- vapply(best, residue, numeric(1), data = data)
top <- best[order(each)[1:10]]
top

## ---- fig.alt = "The rows each bicluster holds, and how many biclusters hold each row"----
plot(best)

## -----------------------------------------------------------------------------
path <- tempfile(fileext = ".txt")
write_biclusters(best, path)
readLines(path, n = 5)
again <- read_biclusters(path, num_rows = nrow(data), num_columns = ncol(data))
all.equal(again, best)
identical(as.list(draw_biclusters(nrow(data), ncol(data), 50, 10, 150, seed = best_seed)),
          as.list(best))
unlink(path)

## -----------------------------------------------------------------------------
mine <- initial_biclusters(list(c(1, 5, 9), c(1, 2)), num_rows = 10, num_columns = 3,
                           fixed_row = 1)
mine

## -----------------------------------------------------------------------------
RowxNumber <- as_membership(best, sparse = FALSE) == 1
NumberxCol <- matrix(TRUE, nrow = length(best), ncol = best$num_columns)
dim(RowxNumber)
dim(NumberxCol)

