import dayjs from 'dayjs'

// One way of writing a time everywhere in the app, in local time: "Mar 5, 2025 at 3:07 PM".
export const formatDateTime = (value: dayjs.ConfigType) => dayjs(value).format('MMM D, YYYY [at] h:mm A')

// A day without its time: "Mar 5, 2025".
export const formatDate = (value: dayjs.ConfigType) => dayjs(value).format('MMM D, YYYY')
